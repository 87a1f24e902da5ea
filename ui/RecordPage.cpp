/*
 * Keeps the records of one table through a form above a grid, driven by the Setup that define()
 * stores. The other calls rely on that Setup, so define() comes first, and refresh() must have
 * bound a list before load() or remove() can find a current row. load() copies a row into the
 * editors and notes its id and version; save() hands the editors to write(), which uses those two
 * to change the row or else appends a new one.
 */
#include "ui/RecordPage.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTextEdit>
#include <QVBoxLayout>

#include "data/Connection.h"
#include "data/DbError.h"
#include "data/Query.h"
#include "data/Tshuju.h"
#include "platform/Dialogs.h"
#include "ui/DataGrid.h"
#include "ui/Forms.h"
#include "ui/Widgets.h"

namespace hetong {

namespace {
constexpr int kEditHeight = 21;
constexpr int kLabelWidth = 64;
}  // namespace

RecordPage::RecordPage(QWidget* page, int entryHeight, QObject* parent) : QObject(parent) {
    layout_ = new QVBoxLayout(page);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    entry_ = new GradientPanel(page);
    entry_->setFixedHeight(entryHeight);
    layout_->addWidget(entry_);
    // The grid shows the shared list once the page's refresh binds it.
    grid_ = new DataGrid(page);
    layout_->addWidget(grid_, 1);
}

// Call once per page: the double-click connection below is added on each call, so a second one
// would run the load action twice. The editing, id and refresh pointers must be set, since later
// calls dereference them.
void RecordPage::define(Setup setup) {
    setup_ = std::move(setup);
    // Each editor is chained to the one before it: for a, b, c the loop links a to b and b to c,
    // and the step after it links c to the grid's view. An empty list links nothing.
    for (int i = 1; i < setup_.tabOrder.size(); ++i) {
        QWidget::setTabOrder(setup_.tabOrder.at(i - 1), setup_.tabOrder.at(i));
    }
    if (!setup_.tabOrder.isEmpty()) {
        QWidget::setTabOrder(setup_.tabOrder.last(), grid_->view());
    }
    grid_->setPopupMenu(setup_.popup);
    QAction* load = setup_.loadAction;
    connect(grid_, &DataGrid::cellDoubleClicked, load, [load] { load->trigger(); });
}

DataGrid* RecordPage::refresh(data::Query* list) {
    grid_->setQuery(list);
    list->close();
    // The query may still hold another page's statement, and << appends, so the old text and
    // parameters are cleared before the new ones go in.
    list->SQL().clear();
    list->SQL() << setup_.listSql;
    list->clearParams();
    list->open();
    grid_->resetLayout();
    for (int c = 0; c < setup_.columns.size(); ++c) {
        const Column& column = setup_.columns.at(c);
        // The width is a minimum that the sample can raise: with a width of 60 and a sample that
        // needs 85 the column gets 85, with one that needs 40 it stays at 60.
        const int width = column.sample.isEmpty()
                              ? column.width
                              : qMax(column.width, grid_->widthToShow(column.sample));
        grid_->setColumn(c, column.title.isEmpty() ? list->fieldName(c) : column.title, width);
    }
    return grid_;
}

bool RecordPage::save(data::Query& scratch, const Completion& complete) {
    QLineEdit* name = setup_.name;
    if (name->text().isEmpty()) {
        Dialogs::instance().message(setup_.emptyName);
        name->setFocus();
        return false;
    }
    try {
        write(scratch, complete, *setup_.editing);
    } catch (const data::StaleRow& stale) {
        // What was typed stays in the editors, and the page in its mode.
        if (!stale.gone()) {
            Dialogs::instance().message(data::changedByOtherText(setup_.thing));
            return false;
        }
        if (!Dialogs::instance().question(data::deletedByOtherQuestion(setup_.thing))) {
            return false;
        }
        // This call stands outside the try block, so an error here reaches the caller, and the
        // mode stays changing because the flag below is not yet cleared.
        write(scratch, complete, false);
    }
    *setup_.editing = false;
    setup_.refresh->trigger();
    // With the name empty, a second save straight away is refused at the top instead of adding the
    // same row again.
    name->clear();
    return true;
}

void RecordPage::write(data::Query& scratch, const Completion& complete, bool update) {
    scratch.close();
    scratch.SQL().clear();
    if (update) {
        scratch.setSQL(QStringLiteral("select * from \"%1\" where id = ?").arg(setup_.table));
        scratch.Params() << *setup_.id;
    } else {
        scratch.setSQL(QStringLiteral("select * from \"%1\" ").arg(setup_.table));
    }
    scratch.open();
    if (update && scratch.isEmpty()) {
        // On the server the user is asked; the file adds it anew.
        if (version_) {
            throw data::StaleRow(true);
        }
        update = false;
    }
    if (update) {
        scratch.edit(version_);
    } else {
        scratch.append();
    }
    for (const Field& field : setup_.fields) {
        scratch.setValue(field.column, field.memo ? memoText(field.memo) : field.line->text());
    }
    // Runs after the editors' values are in, so complete can override them, and before post(), so
    // its values go out with the row.
    if (complete) {
        complete(scratch);
    }
    scratch.post();
}

void RecordPage::load(data::Query& scratch, const Completion& complete) {
    // Changing mode comes on only once the row has been read: after a refused or failed load
    // "保存" adds, and never overwrites a row the editors do not show.
    *setup_.editing = false;
    const qint64 key = currentKey();
    scratch.close();
    scratch.SQL().clear();
    scratch.SQL() << setup_.loadSql;
    scratch.clearParams();
    scratch.Params() << key;
    scratch.open();
    if (scratch.isEmpty()) {
        throw data::DbError(QStringLiteral("该记录已被删除，请刷新列表"));
    }
    const int id = int(scratch.asInteger(QStringLiteral("id")));
    for (const Field& field : setup_.fields) {
        const QString value = scratch.asString(field.column);
        if (field.memo) {
            setMemoText(field.memo, value);
        } else {
            field.line->setText(value);
        }
    }
    // If complete throws, the editors are already filled, but the mode is still adding and the
    // former id and version stay.
    if (complete) {
        complete(scratch);
    }
    *setup_.id = id;
    version_ = scratch.rowVersion();
    *setup_.editing = true;
}

void RecordPage::remove(const std::function<QString()>& refusal) {
    const qint64 key = currentKey();
    // Declared outside the block, so the text outlives the transaction and can be shown after it
    // has ended.
    QString refused;
    {
        // The check and the delete stand together, so two sessions can't each delete one of
        // the last rows a rule keeps. No box shows while the transaction holds the lock.
        data::Transaction transaction(*shuju->FDConnection());
        refused = refusal ? refusal() : QString();
        if (refused.isEmpty()) {
            data::Command& command = shuju->FDCommand1;
            command.setCommandText(
                QStringLiteral("delete from \"%1\" where id = ?").arg(setup_.table));
            command.Params() << key;
            command.execute();
            transaction.commit();
        }
    }
    if (!refused.isEmpty()) {
        Dialogs::instance().message(refused);
        return;
    }
    Dialogs::instance().message(setup_.deleted);
    setup_.refresh->trigger();
}

qint64 RecordPage::currentKey() const {
    const data::Query* list = grid_->query();
    // Pages can share one list query, so the statement text is compared as well: column 0 of
    // another page's list would be a key of another table.
    if (!list || !list->Active() || list->sqlText() != setup_.listSql.join(QLatin1Char('\n'))) {
        throw data::DbError(QStringLiteral("列表不是本页的内容，请刷新后再试"));
    }
    if (list->eof()) {
        throw data::DbError(QStringLiteral("没有选中的记录"));
    }
    return list->integer(list->recNo(), 0);
}

// The label ends 4 pixels left of the editor: for x = 100 it starts at 100 - 64 - 4 = 32 and ends
// at 96.
QLineEdit* RecordPage::addEdit(QWidget* area, QLabel** label, const QString& caption, int x, int y,
                               int width) {
    *label = new QLabel(caption, area);
    (*label)->setGeometry(x - kLabelWidth - 4, y, kLabelWidth, kEditHeight);
    (*label)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* edit = new QLineEdit(area);
    edit->setGeometry(x, y, width, kEditHeight);
    (*label)->setBuddy(edit);
    return edit;
}

QTextEdit* RecordPage::addMemo(QWidget* area, QLabel** label, const QString& caption, int x, int y,
                               int width, int height) {
    *label = new QLabel(caption, area);
    (*label)->setGeometry(x - kLabelWidth - 4, y, kLabelWidth, kEditHeight);
    (*label)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* memo = new QTextEdit(area);
    memo->setGeometry(x, y, width, height);
    memo->setAcceptRichText(false);
    memo->setTabChangesFocus(true);
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(8);
    memo->setFont(font);
    (*label)->setBuddy(memo);
    return memo;
}

QString RecordPage::memoText(const QTextEdit* memo) {
    QString text = memo->toPlainText();
    text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return text;
}

void RecordPage::setMemoText(QTextEdit* memo, const QString& text) {
    QString plain = text;
    // CR LF pairs go first: replacing the single CR first would turn "a\r\nb" into "a\n\nb", with
    // an extra empty line.
    plain.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    plain.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    memo->setPlainText(plain);
}

}  // namespace hetong
