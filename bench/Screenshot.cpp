// hetong-screenshot [--screen] <folder>: runs the program's windows on a small demo database,
// logs in and saves into the folder a picture of the login window, of each page of the main
// window and of a question box. With --screen it saves pictures of the whole screen instead,
// with the main window on it showing each page, a contract opened from the reminder panel, a
// contract's payments and the print preview.
#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

#include "app/WindowSet.h"
#include "bench/DemoData.h"
#include "data/Connection.h"
#include "data/Payments.h"
#include "data/Tshuju.h"
#include "data/file/Database.h"
#include "media/Jpeg.h"
#include "platform/Dialogs.h"
#include "platform/Locale.h"
#include "platform/Settings.h"
#include "tree/TTreeUtils.h"
#include "ui/DataGrid.h"
#include "ui/DateText.h"
#include "ui/Forms.h"
#include "ui/PaymentsPanel.h"
#include "ui/Reminders.h"
#include "ui/Tfujian.h"
#include "ui/Tlogin.h"
#include "ui/Tmain.h"

using hetong::login;
using hetong::Settings;
namespace data = hetong::data;
namespace tree = hetong::tree;

namespace {
// Lets pending events and paints run for a moment.
void settle(int ms = 300) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// A few contracts that end around today, and one whose end date can't be read, for the
// expiry reminders.
void addDueContracts(data::Connection& c) {
    const QDate today = QDate::currentDate();
    const QList<std::tuple<QString, QString, QVariant, double>> due = {
        {QStringLiteral("HT-2026-101"), QStringLiteral("仓库租赁"),
         hetong::toDateText(today.addDays(5)), 36000},
        {QStringLiteral("HT-2026-102"), QStringLiteral("网络维护服务"),
         hetong::toDateText(today.addDays(-2)), 8800},
        {QStringLiteral("HT-2026-103"), QStringLiteral("钢板采购"),
         hetong::toDateText(today.addDays(19)), 125000.5},
        {QStringLiteral("HT-2019-007"), QStringLiteral("旧厂房租赁"), QStringLiteral("待定"),
         12000}};
    for (const auto& [number, title, end, amount] : due) {
        c.execSQL(
            QStringLiteral("insert into htxx(FID, hetongID, biaoti, qddate, jsdate, userid, jine, "
                           "leixin, jiafang, yifang, weizhi) values(1, ?, ?, ?, ?, 1, ?, 0, "
                           "'东方建材厂', '青松科技有限公司', '档案柜2号')"),
            {number, title, hetong::toDateText(today.addYears(-1)), end, amount});
    }
}

const QString kPaidContract = QStringLiteral("HT-2026-120");

// A contract of 1,000.00 to receive in two instalments, one due already, with 300.00 received.
void addPaidContract(data::Connection& c) {
    namespace payments = data::payments;
    const QDate today = QDate::currentDate();
    const qint64 id = c.insert(
        QStringLiteral("insert into htxx(FID, hetongID, biaoti, qddate, jsdate, userid, jine, "
                       "leixin, jiafang, yifang, weizhi) values(1, ?, '办公家具采购', ?, ?, 1, "
                       "1000, 0, '东方建材厂', '青松科技有限公司', '档案柜2号')"),
        {kPaidContract, hetong::toDateText(today.addMonths(-2)),
         hetong::toDateText(today.addMonths(3))},
        QStringLiteral("Id"));
    const auto entry = [id](const QDate& date, qint64 fen, const QString& way,
                            const QString& note) {
        payments::Entry e;
        e.contract = id;
        e.date = date;
        e.fen = fen;
        e.way = way;
        e.note = note;
        e.user = 1;
        return e;
    };
    payments::add(c, payments::Table::Plan,
                  entry(today.addDays(-20), 50000, {}, QStringLiteral("首付款")));
    payments::add(c, payments::Table::Plan,
                  entry(today.addDays(40), 50000, {}, QStringLiteral("验收后付清")));
    payments::add(
        c, payments::Table::Record,
        entry(today.addDays(-10), 30000, QStringLiteral("转账"), QStringLiteral("首付款的一部分")));
}

// Opens the contract with payments on the entry page, with its payments in front.
void showPaidContract() {
    data::Query q(hetong::shuju->FDConnection());
    q.setSQL(QStringLiteral("select Id from htxx where hetongID = ?"));
    q.Params() = {kPaidContract};
    q.open();
    hetong::main->editContract(q.integer(0, 0));
    hetong::main->entryTabs->setCurrentWidget(hetong::main->paymentsPanel);
}

// A scanned contract page: a title, lines of text and a red seal.
QImage scannedPage() {
    QImage page(1240, 1754, QImage::Format_RGB32);
    page.fill(QColor(250, 248, 240));
    QPainter p(&page);
    p.setRenderHint(QPainter::Antialiasing);
    QFont title;
    title.setPixelSize(64);
    title.setBold(true);
    p.setFont(title);
    p.setPen(QColor(30, 30, 30));
    p.drawText(QRect(0, 120, 1240, 100), Qt::AlignCenter, QStringLiteral("钢材采购合同"));
    QFont body;
    body.setPixelSize(30);
    p.setFont(body);
    const QStringList lines = {QStringLiteral("甲方：东方建材厂"),
                               QStringLiteral("乙方：华北物流集团"),
                               QStringLiteral("一、标的：螺纹钢 HRB400，共 120 吨。"),
                               QStringLiteral("二、价款：人民币叁拾陆万元整。"),
                               QStringLiteral("三、交货期限：2026 年 3 月 31 日前。"),
                               QStringLiteral("四、付款方式：货到验收后十五日内付清。")};
    int y = 300;
    for (const QString& line : lines) {
        p.drawText(140, y, line);
        y += 70;
    }
    for (int i = 0; i < 10; ++i, y += 55) {
        p.fillRect(140, y, 960 - (i % 3) * 120, 8, QColor(90, 90, 90));
    }
    p.setPen(QPen(QColor(200, 30, 30), 10));
    p.drawEllipse(QPoint(900, 1500), 140, 140);
    p.setFont(title);
    p.drawText(QRect(760, 1440, 280, 120), Qt::AlignCenter, QStringLiteral("合同章"));
    return page;
}

// A photo of the site: sky, hills and a building.
QImage sitePhoto() {
    QImage photo(1600, 1200, QImage::Format_RGB32);
    QPainter p(&photo);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 700);
    sky.setColorAt(0, QColor(80, 140, 220));
    sky.setColorAt(1, QColor(200, 220, 240));
    p.fillRect(0, 0, 1600, 700, sky);
    p.fillRect(0, 700, 1600, 500, QColor(110, 150, 80));
    p.setBrush(QColor(70, 110, 60));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPoint(300, 760), 500, 200);
    p.drawEllipse(QPoint(1300, 780), 600, 220);
    p.setBrush(QColor(190, 190, 200));
    p.drawRect(600, 420, 420, 380);
    p.setBrush(QColor(60, 90, 140));
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 5; ++c) {
            p.drawRect(630 + c * 78, 450 + r * 80, 50, 50);
        }
    }
    p.setBrush(QColor(255, 230, 120));
    p.drawEllipse(QPoint(1350, 180), 90, 90);
    return photo;
}

bool writeFile(const QString& name, const QByteArray& bytes) {
    QFile f(name);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

bool report(bool ok, const QString& file) {
    std::printf("%s %s\n", ok ? "saved" : "FAILED", qPrintable(file));
    return ok;
}

bool save(QWidget* window, const QString& file) {
    settle();
    return report(window->grab().save(file), file);
}

bool saveScreen(const QString& file) {
    settle();
    QScreen* screen = QGuiApplication::primaryScreen();
    return report(screen->grabWindow(0).save(file), file);
}

// Asks the category delete question through the program's own dialogs and saves the box.
bool saveQuestionBox(const QString& file) {
    bool ok = false;
    QTimer::singleShot(300, [&ok, file] {
        QWidget* box = QApplication::activeModalWidget();
        ok = box && save(box, file);
        if (box) {
            box->close();
        }
    });
    hetong::WidgetDialogs().question(QStringLiteral("你确认要删除\"购销合同\"吗?"));
    return ok || report(false, file);
}

// The expiry reminder panel and the print preview of the contract list.
bool saveExtras(const QDir& out) {
    hetong::main->htremind->trigger();
    bool ok = save(hetong::main->reminderDock, out.filePath(QStringLiteral("reminders.png")));
    hetong::main->reminderDock->hide();
    hetong::main->RzPageControl1->setCurrentWidget(hetong::main->TabSheet1);
    hetong::main->htprint->trigger();
    auto* preview = hetong::main->findChild<QPrintPreviewDialog*>(QStringLiteral("listPreview"));
    if (!preview) {
        return report(false, out.filePath(QStringLiteral("print-preview.png")));
    }
    preview->resize(1200, 900);
    ok = save(preview, out.filePath(QStringLiteral("print-preview.png"))) && ok;
    preview->close();
    return ok;
}

// Adds a scanned page, a photo and a few documents to the first contract of the list and
// shows them in the strip.
bool addAttachments() {
    hetong::main->RzPageControl1->setCurrentWidget(hetong::main->TabSheet1);
    const int contract = int(hetong::shuju->FDQuery2->integer(0, 0));
    bool ok =
        writeFile(QStringLiteral("合同扫描.jpg"), hetong::media::encodeJpeg(scannedPage(), 92)) &&
        writeFile(QStringLiteral("现场照片.jpg"), hetong::media::encodeJpeg(sitePhoto(), 92)) &&
        writeFile(QStringLiteral("供货商报价单（第二版）.pdf"), "%PDF-1.4\n") &&
        writeFile(QStringLiteral("付款明细.xlsx"), "PK") &&
        writeFile(QStringLiteral("说明.txt"), "text");
    for (const char* name : {"合同扫描.jpg", "现场照片.jpg", "供货商报价单（第二版）.pdf",
                             "付款明细.xlsx", "说明.txt"}) {
        ok = hetong::shuju->LoadFileToDB(QDir::current().filePath(QString::fromUtf8(name)),
                                         QStringLiteral("1000"), QStringLiteral("800"), contract) &&
             ok;
    }
    hetong::main->DBGridEh1CellClick(0);
    return ok;
}

// The strip of a contract with its attachments, and the viewer with the scanned page.
bool saveAttachments(const QDir& out) {
    bool ok = addAttachments();
    ok = save(hetong::main, out.filePath(QStringLiteral("main-attachments.png"))) && ok;
    if (!hetong::main->ImageM.isEmpty()) {
        hetong::main->imaClick(hetong::main->ImageM.first());
        ok = save(hetong::fujian, out.filePath(QStringLiteral("viewer.png"))) && ok;
    }
    return ok;
}

// The whole screen with each page of the main window in front; then a contract opened from
// the reminder panel, with the panel beside it, and the print preview of the list.
bool saveWholeScreens(const QDir& out) {
    const QSize size = QGuiApplication::primaryScreen()->size();
    const QString name = QStringLiteral("screen-%1x%2-%3.png").arg(size.width()).arg(size.height());
    hetong::Tmain* w = hetong::main;
    bool ok = addAttachments();
    for (int i = 0; i < w->RzPageControl1->count(); ++i) {
        w->RzPageControl1->setCurrentIndex(i);
        ok = saveScreen(out.filePath(name.arg(QStringLiteral("page%1").arg(i + 1)))) && ok;
    }
    showPaidContract();
    ok = saveScreen(out.filePath(name.arg(QStringLiteral("payments")))) && ok;
    w->entryTabs->setCurrentWidget(w->DBGridEh4);
    w->htremind->trigger();
    settle();
    const qint64 due = w->reminderView->dueModel->rowCount() > 0
                           ? w->reminderView->dueModel->row(0).id
                           : hetong::shuju->FDQuery2->integer(0, 0);
    emit w->reminderView->contractChosen(due);
    ok = saveScreen(out.filePath(name.arg(QStringLiteral("reminders")))) && ok;
    w->reminderDock->hide();
    w->RzPageControl1->setCurrentWidget(w->TabSheet1);
    w->htprint->trigger();
    ok = saveScreen(out.filePath(name.arg(QStringLiteral("print-preview")))) && ok;
    if (auto* preview = w->findChild<QPrintPreviewDialog*>(QStringLiteral("listPreview"))) {
        preview->close();
    }
    return ok;
}
}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("合同管理软件"));
    const bool wholeScreen = argc == 3 && qstrcmp(argv[1], "--screen") == 0;
    if (argc != 2 && !wholeScreen) {
        std::fprintf(stderr, "usage: hetong-screenshot [--screen] <folder>\n");
        return 2;
    }
    const char* folder = argv[argc - 1];
    const QDir out(QDir::current().absoluteFilePath(QString::fromLocal8Bit(folder)));
    if (!QDir().mkpath(out.path())) {
        std::fprintf(stderr, "cannot make %s\n", folder);
        return 1;
    }
    hetong::ProgramLocale::apply();
    QTemporaryDir work;
    QDir::setCurrent(work.path());
    {
        data::Connection c;
        data::database::openAtStart(c);
        hetong::bench::addDemoData(c);
        addDueContracts(c);
        hetong::bench::addPayments(c, QDate::currentDate(), 7);
        addPaidContract(c);
    }

    hetong::createWindowSet();
    QSignalSpy shown(login, &hetong::Tlogin::formShown);
    login->show();
    shown.wait(10000);
    login->Edit2->setText(Settings::firstPassword());
    bool ok = wholeScreen || save(login, out.filePath(QStringLiteral("login.png")));

    login->Panel1Click();
    QSignalSpy loaded(hetong::main->TreeUtil, &tree::TTreeUtils::loaded);
    loaded.wait(10000);
    hetong::main->TreeView1->setCurrentItem(
        tree::TTreeUtils::FindTreeNode(hetong::main->TreeView1, 1));
    hetong::main->RzPageControl1->setCurrentWidget(hetong::main->TabSheet1);
    if (wholeScreen) {
        ok = saveWholeScreens(out) && ok;
    } else {
        for (int i = 0; i < hetong::main->RzPageControl1->count(); ++i) {
            hetong::main->RzPageControl1->setCurrentIndex(i);
            ok = save(hetong::main, out.filePath(QStringLiteral("main-%1.png").arg(i + 1))) && ok;
        }
        showPaidContract();
        ok = save(hetong::main, out.filePath(QStringLiteral("main-payments.png"))) && ok;
        hetong::main->entryTabs->setCurrentWidget(hetong::main->DBGridEh4);
        ok = saveQuestionBox(out.filePath(QStringLiteral("question-box.png"))) && ok;
        ok = saveExtras(out) && ok;
        ok = saveAttachments(out) && ok;
    }

    hetong::destroyWindowSet();
    return ok ? 0 : 1;
}
