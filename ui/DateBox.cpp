/*
 * A line edit for dates that keeps the last accepted date in date_ beside the text, which may
 * differ while the user types. When editing finishes, takeTyped() either stores the parsed date
 * through setDate() or marks the text as refused and leaves date_ alone. Arrow and page keys and
 * the calendar start from shownDate() and also end in setDate(), which rewrites the text and
 * clears the mark.
 */
#include "ui/DateBox.h"

#include <QCalendarWidget>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QStyle>
#include <QTimer>
#include <QToolTip>
#include <QWidgetAction>

#include "ui/DateText.h"

namespace hetong {

DateBox::DateBox(const QDate& date, QWidget* parent) : QLineEdit(parent) {
    QAction* pick = addAction(QIcon::fromTheme(QStringLiteral("x-office-calendar"),
                                               style()->standardIcon(QStyle::SP_ArrowDown)),
                              QLineEdit::TrailingPosition);
    pick->setObjectName(QStringLiteral("pickDate"));
    pick->setToolTip(QStringLiteral("从日历中选择"));
    connect(pick, &QAction::triggered, this, &DateBox::openCalendar);
    connect(this, &QLineEdit::editingFinished, this, &DateBox::takeTyped);
    // Typing again is a new try: the refusal shows only for text left as it was.
    connect(this, &QLineEdit::textEdited, this, [this] { showRefused(false); });
    setDate(date);
}

void DateBox::setDate(const QDate& date) {
    date_ = date;
    // setText() doesn't emit textEdited, so only the user's own typing reaches the handler
    // connected in the constructor.
    setText(toDateText(date));
    showRefused(false);
}

// Text that parses counts even before it is committed; otherwise the last accepted date stands in.
QDate DateBox::shownDate() const {
    const QDate typed = fromTypedDate(text());
    return typed.isValid() ? typed : date_;
}

// On refusal the typed text stays in the box for correction, and false tells the caller that date_
// is not what the box shows.
bool DateBox::takeTyped() {
    const QDate typed = fromTypedDate(text());
    if (!typed.isValid()) {
        showRefused(true);
        if (hasFocus() || isVisible()) {
            QToolTip::showText(mapToGlobal(rect().bottomLeft()), refusal(), this);
        }
        return false;
    }
    setDate(typed);
    return true;
}

QString DateBox::refusal() const {
    // Both values go into one arg() call, so a “%2” typed by the user is not replaced.
    return QStringLiteral("日期“%1”无法识别，请按 %2、2026-03-05 或 20260305 的样子输入。")
        .arg(text(), toDateText(QDate(2026, 3, 5)));
}

void DateBox::showRefused(bool refused) {
    refused_ = refused;
    setStyleSheet(refused ? QStringLiteral("QLineEdit { border: 2px solid #d32f2f; "
                                           "background: #fdecea; }")
                          : QString());
    setToolTip(refused ? refusal() : QString());
}

void DateBox::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    // After the click that brought the focus has placed the cursor.
    if (event->reason() != Qt::PopupFocusReason) {
        QTimer::singleShot(0, this, [this] {
            if (hasFocus()) {
                selectAll();
            }
        });
    }
}

void DateBox::keyPressEvent(QKeyEvent* event) {
    const QDate base = shownDate();
    switch (event->key()) {
        case Qt::Key_Up:
            setDate(base.addDays(1));
            break;
        case Qt::Key_Down:
            setDate(base.addDays(-1));
            break;
        case Qt::Key_PageUp:
            // addMonths() stops at the month's last day: 2026-01-31 becomes 2026-02-28, and Page
            // Down then gives 2026-01-28.
            setDate(base.addMonths(1));
            break;
        case Qt::Key_PageDown:
            setDate(base.addMonths(-1));
            break;
        default:
            QLineEdit::keyPressEvent(event);
            return;
    }
    selectAll();
}

void DateBox::openCalendar() {
    // Built at the first opening and reused; the menu belongs to the box and the calendar to the
    // menu.
    if (!calendarMenu_) {
        calendarMenu_ = new QMenu(this);
        calendar_ = new QCalendarWidget(calendarMenu_);
        calendar_->setGridVisible(true);
        auto* holder = new QWidgetAction(calendarMenu_);
        holder->setDefaultWidget(calendar_);
        calendarMenu_->addAction(holder);
        const auto take = [this](const QDate& picked) {
            calendarMenu_->close();
            setDate(picked);
            // Not a popup reason, so focusInEvent() selects the new text.
            setFocus(Qt::OtherFocusReason);
        };
        connect(calendar_, &QCalendarWidget::clicked, this, take);
        connect(calendar_, &QCalendarWidget::activated, this, take);
    }
    calendar_->setSelectedDate(shownDate());
    // Not exec(): no nested event loop.
    calendarMenu_->popup(mapToGlobal(rect().bottomLeft()));
}

}  // namespace hetong
