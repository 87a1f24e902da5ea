#pragma once

#include <QAbstractTableModel>
#include <QDate>
#include <QList>
#include <QWidget>

class QLabel;
class QTableView;

namespace hetong {

class ReceivablesModel;

namespace data {
class Connection;
}

// One contract in the expiry reminders.
struct ReminderRow {
    qint64 id = 0;
    QString category;
    QString number;
    QString title;
    QString endText;   // the end date as stored
    QDate end;         // invalid when endText can't be read
    int daysLeft = 0;  // negative once the end date has passed
    QVariant amount;
    QString partyA;
    QString partyB;
};

struct Reminders {
    QList<ReminderRow> due;         // by end date, then Id
    QList<ReminderRow> unreadable;  // end dates that can't be read, by Id
};

// Every contract whose end date lies from `daysPast` days before `today` to `daysAhead` days
// after it, and every contract whose end date can't be read.
Reminders collectReminders(data::Connection& connection, const QDate& today, int daysAhead,
                           int daysPast);

// The rows of one reminder table. Past rows are marked with a red text on a pink ground.
class ReminderModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Category, Number, Title, End, DaysLeft, Amount, PartyA, PartyB, ColumnCount };

    explicit ReminderModel(QObject* parent = nullptr);
    void setRows(const QList<ReminderRow>& rows);
    const ReminderRow& row(int r) const { return rows_.at(r); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    static bool isPast(const ReminderRow& row) { return row.end.isValid() && row.daysLeft < 0; }

private:
    QList<ReminderRow> rows_;
};

// The "到期提醒" view: the contracts due soon or just past, the contracts with overdue
// instalments (most overdue first), and apart from them those whose end date can't be read,
// with the stored text. A double click on a row asks to open the contract.
class ReminderView : public QWidget {
    Q_OBJECT
public:
    explicit ReminderView(QWidget* parent = nullptr);

    // Reads the contracts again with today's date and the settings.
    void refresh(data::Connection& connection);
    // Contracts listed as due (the unreadable ones not counted).
    int dueCount() const { return dueModel->rowCount(); }
    // Contracts with instalments planned before today and not covered.
    int overdueCount() const;

    QLabel* heading;
    ReminderModel* dueModel;
    QTableView* dueTable;
    QLabel* overdueHeading;
    ReceivablesModel* overdueModel;
    QTableView* overdueTable;
    QLabel* unreadableHeading;
    ReminderModel* unreadableModel;
    QTableView* unreadableTable;

signals:
    void contractChosen(qint64 id);
};

}  // namespace hetong
