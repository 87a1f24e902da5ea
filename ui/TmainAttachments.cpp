#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <stdexcept>

#include "data/Attachments.h"
#include "data/Tshuju.h"
#include "data/file/Database.h"
#include "media/Jpeg.h"
#include "platform/Dialogs.h"
#include "platform/Guard.h"
#include "platform/Shell.h"
#include "platform/WorkingDirFile.h"
#include "ui/AttachmentTexts.h"
#include "ui/Forms.h"
#include "ui/Tfujian.h"
#include "ui/Tlogin.h"
#include "ui/Tmain.h"

namespace hetong {

namespace {

// Each thumbnail and caption of the strip carries its attachment's Id as text here.
constexpr char kHint[] = "hint";
constexpr char kThumbnail[] = "thumbnail";

QString text(const char16_t* t) {
    return QString::fromUtf16(t);
}

// The mouse events of the strip's controls: a thumbnail takes the pressed attachment on the
// press, a caption on the release; a click opens it; the pop-up menu opens over either.
class StripEvents : public QObject {
public:
    explicit StripEvents(Tmain& window) : QObject(&window), window_(window) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const bool thumbnail = watched->property(kThumbnail).toBool();
        switch (event->type()) {
            case QEvent::MouseButtonPress: {
                const auto* mouse = static_cast<QMouseEvent*>(event);
                pressed_ = mouse->button() == Qt::LeftButton ? watched : nullptr;
                if (thumbnail) {
                    guarded([this, watched] { window_.DownClick(watched); });
                }
                return true;
            }
            case QEvent::MouseButtonRelease: {
                const auto* mouse = static_cast<QMouseEvent*>(event);
                const bool click =
                    mouse->button() == Qt::LeftButton && pressed_ == watched &&
                    static_cast<QWidget*>(watched)->rect().contains(mouse->position().toPoint());
                pressed_ = nullptr;
                if (!thumbnail) {
                    guarded([this, watched] { window_.DownClick(watched); });
                }
                if (click) {
                    // The handler may rebuild the strip: nothing here touches `watched` after.
                    guarded([this, watched] { window_.imaClick(watched); });
                }
                return true;
            }
            case QEvent::ContextMenu: {
                // The menu may open on the press, before a caption's release: take the
                // attachment under it here, so the menu's commands always act on it.
                guarded([this, watched] { window_.DownClick(watched); });
                window_.PopupMenu6->popup(static_cast<QContextMenuEvent*>(event)->globalPos());
                return true;
            }
            default:
                return false;
        }
    }

private:
    Tmain& window_;
    QPointer<QObject> pressed_;
};

StripEvents* stripEvents(Tmain& window) {
    static QPointer<StripEvents> events;
    if (!events || events->parent() != &window) {
        events = new StripEvents(window);
    }
    return events;
}

QLabel* stripLabel(Tmain& window, QWidget* strip, const QString& id, QRect geometry) {
    auto* label = new QLabel(strip);
    label->setGeometry(geometry);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setProperty(kHint, id);
    label->installEventFilter(stripEvents(window));
    return label;
}

// Attachments opened into the working directory go under a name that is safe there.
QString writeIntoWorkingDir(qint64 id, const QString& storedName, const QString& type) {
    const QString folder = QDir::currentPath();
    const QString fallback =
        QStringLiteral("附件%1").arg(id) + (type.isEmpty() ? QString() : QLatin1Char('.') + type);
    const QString name = safeFileName(storedName, data::database::ownFileNames(), fallback, folder);
    QString why;
    const bool written = replaceFileIn(
        folder, name,
        [id](QIODevice& out) {
            data::attachments::readContent(*shuju->FDConnection(), id, out);
            return true;
        },
        &why);
    if (!written) {
        throw std::runtime_error(text(attachments::kNotWrittenText).arg(name, why).toStdString());
    }
    return QDir(folder).filePath(name);
}

}  // namespace

void Tmain::xianshi(const QString& dbg) {
    stripContract = dbg;
    // Deleted later: the strip may be rebuilt from inside an event of one of its controls.
    for (QList<QLabel*>* list : {&LabelM, &ImageM}) {
        for (QLabel* label : std::as_const(*list)) {
            label->hide();
            label->deleteLater();
        }
        list->clear();
    }
    QWidget* strip = ScrollBox1->widget();
    if (!strip) {
        strip = new QWidget;
        strip->setObjectName(QStringLiteral("attachmentStrip"));
        ScrollBox1->setWidget(strip);
    }

    data::Query* q = shuju->FDQuery3;
    q->close();
    q->SQL().clear();
    q->clearParams();
    q->SQL().append(
        QStringLiteral("select id,leixing,filename,pic from htfujian where htxxID = ?"));
    q->Params() << dbg;
    q->open();
    for (int i = 0; i < q->rowCount(); ++i) {
        const QString id = q->text(i, 0);
        QLabel* caption = stripLabel(*this, strip, id, QRect(60 * i + 5, 65, 50, 20));
        // A long name is cut in the middle, so its start and its extension both show.
        const QString name = q->text(i, 2);
        caption->setText(
            caption->fontMetrics().elidedText(name, Qt::ElideMiddle, caption->width()));
        caption->setToolTip(name);
        caption->show();
        LabelM.append(caption);

        QLabel* thumbnail = stripLabel(*this, strip, id, QRect(60 * i + 5, 5, 40, 50));
        thumbnail->setProperty(kThumbnail, true);
        thumbnail->show();
        ImageM.append(thumbnail);
        const bool picture = q->text(i, 1).trimmed() == QLatin1String("jpg");
        QPixmap pixmap;
        // A thumbnail that can't be decoded stays empty; its caption still names the file.
        if (pixmap.loadFromData(q->bytes(i, 3), picture ? "JPEG" : "ICO")) {
            thumbnail->setPixmap(pixmap);
        }
    }
    strip->resize(qMax(1, 60 * int(q->rowCount())), 88);
}

void Tmain::DownClick(QObject* sender) {
    ddd = sender->property(kHint).toString();
}

void Tmain::imaClick(QObject* sender) {
    const qint64 id = sender->property(kHint).toLongLong();
    data::Query* q = shuju->FDQuery1;
    q->close();
    q->SQL().clear();
    q->clearParams();
    q->SQL().append(QStringLiteral("select leixing,filename from htfujian where id = ?"));
    q->Params() << id;
    q->open();
    if (q->isEmpty()) {
        Dialogs::instance().message(text(attachments::kGoneText));
        return;
    }
    const QString type = q->asString(QStringLiteral("leixing")).trimmed();
    const QString name = q->asString(QStringLiteral("filename"));
    if (type != QLatin1String("jpg")) {
        Shell::openFile(writeIntoWorkingDir(id, name, type));
        return;
    }
    q->close();
    // Through the attachment store: the server keeps the content in pieces.
    QBuffer content;
    content.open(QIODevice::WriteOnly);
    data::attachments::readContent(*q->connection(), id, content);
    QImage picture;
    try {
        picture = media::decodeJpeg(content.data());
    } catch (const media::PictureError&) {
        throw std::runtime_error(text(attachments::kNotShownText)
                                     .arg(text(data::attachments::kNotJpegText))
                                     .toStdString());
    }
    fujian->showPicture(picture);
}

int Tmain::addChosenFiles() {
    const int contract = htid;
    const QString width = RzEdit7->text();
    const QString height = RzEdit8->text();
    const QStringList files =
        RzCheckBox1->isChecked()
            ? Dialogs::instance().openFiles(text(attachments::kOpenCaption),
                                            text(attachments::kPictureFilter))
            : Dialogs::instance().openFiles(OpenDialog1.Title, OpenDialog1.Filter);
    if (files.isEmpty()) {
        return 0;
    }
    qint64 total = 0;
    for (const QString& file : files) {
        total += QFileInfo(file).size();
    }
    const std::unique_ptr<Progress> progress =
        Dialogs::instance().progress(text(attachments::kProgressTitle), total);
    int stored = 0;
    int tried = 0;
    qint64 before = 0;
    QStringList failures;
    bool cancelled = false;
    for (const QString& file : files) {
        const QString name = QFileInfo(file).fileName();
        progress->setLabel(
            text(attachments::kProgressLabel).arg(name).arg(tried + 1).arg(files.size()));
        if (progress->wasCanceled()) {
            cancelled = true;
            break;
        }
        ++tried;
        // A picture is read and drawn on another thread: a large or hostile one takes seconds,
        // during which the window paints and the cancel button works.
        QFuture<data::Tshuju::PreparedFile> prepared =
            QtConcurrent::run(&data::Tshuju::prepareFile, file, width, height);
        if (!progress->wait(QFuture<void>(prepared))) {
            cancelled = true;
            break;
        }
        QString why;
        const bool ok =
            shuju->storeFile(prepared.result(), contract, &why, [&progress, before](qint64 done) {
                progress->setValue(before + done);
                return !progress->wasCanceled();
            });
        before += QFileInfo(file).size();
        progress->setValue(before);
        if (ok) {
            ++stored;
        } else if (progress->wasCanceled()) {
            cancelled = true;
            break;
        } else {
            failures << text(attachments::kNotAddedLine).arg(name, why);
        }
    }
    if (cancelled) {
        QString message = text(attachments::kCancelledText).arg(stored).arg(files.size() - stored);
        if (!failures.isEmpty()) {
            message += QLatin1Char('\n') + text(attachments::kFailedBeforeCancelText) +
                       QLatin1Char('\n') + failures.join(QLatin1Char('\n'));
        }
        Dialogs::instance().message(message);
    } else if (failures.isEmpty()) {
        Dialogs::instance().message(text(attachments::kAddedText));
    } else {
        Dialogs::instance().message(
            text(attachments::kSomeNotAddedText).arg(stored).arg(failures.size()) +
            QLatin1Char('\n') + failures.join(QLatin1Char('\n')));
    }
    return stored;
}

void Tmain::addfuExecute() {
    if (htid < 1) {
        Dialogs::instance().message(text(attachments::kNoContractText));
        return;
    }
    addChosenFiles();
    xianshi(QString::number(htid));
}

void Tmain::fuaddExecute() {
    xianshi(QString::number(htid));
    RzBitBtn1->click();
}

void Tmain::fudelExecute() {
    if (ddd.isEmpty()) {
        return;
    }
    // The question runs an event loop: the Id is kept as a value, not the strip's control.
    const qint64 id = ddd.toLongLong();
    data::Query q(shuju->FDConnection());
    q.setSQL(QStringLiteral("select filename from htfujian where ID = ?"));
    q.Params() = {id};
    q.open();
    if (!q.isEmpty() &&
        !Dialogs::instance().question(
            text(attachments::kConfirmDeleteText).arg(q.asString(QStringLiteral("filename"))))) {
        return;
    }
    data::Command& command = shuju->FDCommand1;
    command.setCommandText(QStringLiteral("delete from htfujian where ID = ?"));
    command.Params() = {id};
    command.execute();
    xianshi(QString::number(htid));
}

void Tmain::fueditExecute() {
    if (htid < 1) {
        Dialogs::instance().message(text(attachments::kNoContractText));
        return;
    }
    // The pressed attachment goes only once something has taken its place: a cancelled or
    // failed choice keeps it.
    const QString replaced = ddd;
    if (addChosenFiles() > 0 && !replaced.isEmpty()) {
        data::Command& command = shuju->FDCommand1;
        command.setCommandText(QStringLiteral("delete from htfujian where ID = ?"));
        command.Params() = {replaced.toLongLong()};
        command.execute();
    }
    xianshi(QString::number(htid));
}

}  // namespace hetong
