#pragma once

#include <QDate>
#include <QLineEdit>

class QCalendarWidget;
class QMenu;

namespace hetong {

// The entry page's date box: the date as date text, typed in any common form (fromTypedDate)
// or picked from a calendar; Up and Down step a day, Page Up and Page Down a month. Its text
// is selected whenever it takes the focus. Text it can't read is refused, never dropped in
// silence: the box keeps its last date, frames the text in red and says why in its tooltip.
class DateBox : public QLineEdit {
    Q_OBJECT
public:
    explicit DateBox(const QDate& date, QWidget* parent = nullptr);

    // The last date the box took.
    QDate date() const { return date_; }
    void setDate(const QDate& date);
    // Reads the text as typed; false, and the text shown as refused, when it is no date.
    bool takeTyped();
    bool refused() const { return refused_; }
    // Why the text is refused, with the forms the box takes.
    QString refusal() const;

protected:
    void focusInEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The typed date where the text reads as one, else the last date taken.
    QDate shownDate() const;
    void showRefused(bool refused);
    void openCalendar();

    QDate date_;
    bool refused_ = false;
    QMenu* calendarMenu_ = nullptr;
    QCalendarWidget* calendar_ = nullptr;
};

}  // namespace hetong
