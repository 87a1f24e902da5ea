/*
 * Picks out the contracts that need attention and shows them in three tables: due or just past,
 * with overdue instalments, and with an end date that can't be read. Nothing is read until
 * refresh() is called. It lets collectReminders() read the contracts once and split them into two
 * lists, each handed to its own ReminderModel, while the overdue rows come from
 * data::payments::outstanding(). The headings are filled from those results, and the overdue and
 * unreadable parts are hidden when empty. A double click on a row sends its contract's id out
 * through contractChosen.
 */
#include "ui/Reminders.h"

#include <QBrush>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

#include "data/Payments.h"
#include "data/Query.h"
#include "platform/Clock.h"
#include "platform/Settings.h"
#include "ui/DateTextCache.h"
#include "ui/QueryModel.h"
#include "ui/Receivables.h"

namespace hetong {

namespace {

// Positions in the select list of collectReminders(), in the same order. A column added or moved
// there has to move here too, or fields are read from the wrong place.
enum SourceColumn { SId, SCategory, SNumber, STitle, SEnd, SAmount, SPartyA, SPartyB };

ReminderRow readRow(const data::Query& q, int r) {
    ReminderRow row;
    row.id = q.integer(r, SId);
    row.category = q.text(r, SCategory);
    row.number = q.text(r, SNumber);
    row.title = q.text(r, STitle);
    row.endText = q.text(r, SEnd);
    // A null amount leaves the QVariant null, which data() shows as an empty cell rather than as
    // zero.
    if (!q.isNull(r, SAmount)) {
        row.amount = q.number(r, SAmount);
    }
    row.partyA = q.text(r, SPartyA);
    row.partyB = q.text(r, SPartyB);
    return row;
}

}  // namespace

// Rows are tested on the stored date first and turned into a ReminderRow only when kept. Both ends
// of the window count: with daysPast 30 and daysAhead 60, an end date 30 days ago (-30) or 60 days
// ahead is listed, while -31 and 61 are not.
Reminders collectReminders(data::Connection& connection, const QDate& today, int daysAhead,
                           int daysPast) {
    // The left join keeps contracts whose FID matches no category, and the order by Id carries
    // through to both lists.
    data::Query q(&connection);
    q.SQL() << QStringLiteral(
                   "Select a.Id,b.CAPTION,a.hetongID,a.biaoti,a.jsdate,a.jine,"
                   "a.jiafang,a.yifang")
            << QStringLiteral(
                   "From htxx a left join hetongfenname b on a.FID=b.ID "
                   "Order By a.Id");
    q.open();
    Reminders found;
    DateTextCache dates;
    for (int r = 0; r < q.rowCount(); ++r) {
        const QDate end = dates.read(q.bytes(r, SEnd));
        // Tested before the window, since daysTo() gives 0 for an invalid date and the contract
        // would pass as ending today.
        if (!end.isValid()) {
            found.unreadable.append(readRow(q, r));
            continue;
        }
        const qint64 days = today.daysTo(end);
        if (days < -daysPast || days > daysAhead) {
            continue;
        }
        ReminderRow row = readRow(q, r);
        row.end = end;
        // The window check above bounds days by two ints, so the cast loses nothing.
        row.daysLeft = int(days);
        found.due.append(row);
    }
    // The comparison looks at the end date alone; being stable, the sort leaves contracts that end
    // on the same day in the Id order of the select.
    std::stable_sort(found.due.begin(), found.due.end(),
                     [](const ReminderRow& a, const ReminderRow& b) { return a.end < b.end; });
    return found;
}

ReminderModel::ReminderModel(QObject* parent) : QAbstractTableModel(parent) {}

// The reset makes attached views drop their selection and indexes, which would otherwise point
// into the old rows.
void ReminderModel::setRows(const QList<ReminderRow>& rows) {
    beginResetModel();
    rows_ = rows;
    endResetModel();
}

int ReminderModel::rowCount(const QModelIndex& parent) const {
    // A table has no child rows, so a valid parent gets 0.
    return parent.isValid() ? 0 : int(rows_.size());
}

int ReminderModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ReminderModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_.size()) {
        return {};
    }
    const ReminderRow& row = rows_.at(index.row());
    // A contract that ends today has daysLeft 0 and isn't past; the marks start at -1.
    const bool past = isPast(row);
    switch (role) {
        case Qt::DisplayRole:
            switch (index.column()) {
                case Category:
                    return row.category;
                case Number:
                    return row.number;
                case Title:
                    return row.title;
                case End:
                    return row.endText.isEmpty() ? QStringLiteral("（空）") : row.endText;
                case DaysLeft:
                    // daysLeft keeps its default 0 when the date can't be read, which would look
                    // like a contract ending today, so the cell stays empty.
                    return row.end.isValid() ? QVariant(row.daysLeft) : QVariant();
                case Amount:
                    return row.amount.isNull() ? QString() : formatAmount(row.amount.toDouble());
                case PartyA:
                    return row.partyA;
                case PartyB:
                    return row.partyB;
                default:
                    return {};
            }
        case Qt::TextAlignmentRole:
            if (index.column() == DaysLeft || index.column() == Amount) {
                return int(Qt::AlignRight | Qt::AlignVCenter);
            }
            return {};
        case Qt::ForegroundRole:
            return past ? QVariant(QBrush(QColor(0xB0, 0x00, 0x20))) : QVariant();
        case Qt::BackgroundRole:
            return past ? QVariant(QBrush(QColor(0xFF, 0xE4, 0xE8))) : QVariant();
        case Qt::ToolTipRole:
            // daysLeft is negative here, so the sign is turned: -3 reads as 3 days past.
            return past ? QVariant(QStringLiteral("已过期 %1 天").arg(-row.daysLeft)) : QVariant();
        default:
            return {};
    }
}

QVariant ReminderModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    // In the order of the Column enum, which data() goes by too.
    static const char16_t* const titles[ColumnCount] = {u"合同类目", u"合同编号", u"标题",
                                                        u"合同截止", u"剩余天数", u"合同金额",
                                                        u"甲方名称", u"乙方名称"};
    return section >= 0 && section < ColumnCount ? QString::fromUtf16(titles[section]) : QVariant();
}

namespace {

QTableView* makeTable(ReminderModel* model, QWidget* parent) {
    auto* table = new QTableView(parent);
    table->setModel(model);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setWordWrap(false);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    // Seven widths for eight columns: the last one stretches over what is left. They are set after
    // the model, because a header without sections ignores them.
    const int widths[] = {80, 90, 160, 80, 60, 100, 120};
    for (int c = 0; c < int(std::size(widths)); ++c) {
        table->setColumnWidth(c, widths[c]);
    }
    return table;
}

}  // namespace

ReminderView::ReminderView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("reminderView"));
    heading = new QLabel(this);
    dueModel = new ReminderModel(this);
    dueTable = makeTable(dueModel, this);
    overdueHeading = new QLabel(this);
    overdueModel = new ReceivablesModel(this);
    overdueTable = makeReceivablesTable(overdueModel, this);
    overdueTable->setMaximumHeight(160);
    // Shown by refresh() when there is something overdue.
    overdueHeading->hide();
    overdueTable->hide();
    unreadableHeading = new QLabel(this);
    unreadableModel = new ReminderModel(this);
    unreadableTable = makeTable(unreadableModel, this);
    unreadableTable->setMaximumHeight(140);

    // Each table may shrink to its header and one row, so that the three fit the pages' lower
    // part, where the panel is placed, and leave the attachment strip in sight.
    for (QTableView* table : {dueTable, overdueTable, unreadableTable}) {
        table->setMinimumHeight(table->horizontalHeader()->sizeHint().height() +
                                table->verticalHeader()->defaultSectionSize() +
                                2 * table->frameWidth());
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(heading);
    // Takes the spare height; the two tables below it have a maximum height.
    layout->addWidget(dueTable, 1);
    layout->addWidget(overdueHeading);
    layout->addWidget(overdueTable);
    layout->addWidget(unreadableHeading);
    layout->addWidget(unreadableTable);

    // Both tables get the same handler, each with its own model. The init-capture copies the model
    // pointer, so the handler doesn't refer to the loop's variables once they are gone.
    for (auto [table, model] :
         {std::pair{dueTable, dueModel}, std::pair{unreadableTable, unreadableModel}}) {
        connect(table, &QTableView::doubleClicked, this,
                [this, model = model](const QModelIndex& index) {
                    if (index.isValid()) {
                        emit contractChosen(model->row(index.row()).id);
                    }
                });
    }
    connect(overdueTable, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid()) {
            emit contractChosen(overdueModel->row(index.row()).contract);
        }
    });
}

int ReminderView::overdueCount() const {
    return overdueModel->rowCount();
}

void ReminderView::refresh(data::Connection& connection) {
    const int ahead = Settings::reminderDaysAhead();
    const int past = Settings::reminderDaysPast();
    const Reminders found = collectReminders(connection, Clock::today(), ahead, past);
    dueModel->setRows(found.due);
    data::payments::Filter overdue;
    overdue.overdueOnly = true;
    // The heading and the visibility below take their count and total from this model, so it has
    // to be filled first.
    overdueModel->setRows(data::payments::outstanding(connection, Clock::today(), overdue));
    overdueHeading->setText(
        QStringLiteral("有逾期未收/未付款项的合同：%1 份，逾期合计 %2")
            .arg(overdueModel->rowCount())
            .arg(data::payments::amountText(overdueModel->total(ReceivablesModel::Overdue))));
    overdueHeading->setVisible(overdueModel->rowCount() > 0);
    overdueTable->setVisible(overdueModel->rowCount() > 0);
    unreadableModel->setRows(found.unreadable);
    heading->setText(QStringLiteral("未来 %1 天内到期及过去 %2 天内已到期的合同：%3 份（双击打开）")
                         .arg(ahead)
                         .arg(past)
                         .arg(found.due.size()));
    unreadableHeading->setText(
        QStringLiteral("截止日期无法识别的合同：%1 份").arg(found.unreadable.size()));
    unreadableHeading->setVisible(!found.unreadable.isEmpty());
    unreadableTable->setVisible(!found.unreadable.isEmpty());
}

}  // namespace hetong
