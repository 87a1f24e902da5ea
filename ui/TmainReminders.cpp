#include <exception>

#include "platform/Guard.h"
#include "ui/DataGrid.h"
#include "ui/Forms.h"
#include "ui/Reminders.h"
#include "ui/Tlogin.h"
#include "ui/Tmain.h"
#include "ui/Widgets.h"

namespace hetong {

namespace {

void showDueCount(ClickPanel* link, const ReminderView& view) {
    QStringList notices;
    if (view.dueCount() > 0) {
        notices << QStringLiteral("%1 份合同即将到期").arg(view.dueCount());
    }
    if (view.overdueCount() > 0) {
        notices << QStringLiteral("%1 份合同有逾期款项").arg(view.overdueCount());
    }
    link->setText(notices.join(QStringLiteral("，")));
    link->setToolTip(QStringLiteral("单击查看到期提醒"));
    link->setVisible(!notices.isEmpty());
}

}  // namespace

QWidget* Tmain::buildReminders() {
    reminderView = new ReminderView;
    connect(reminderView, &ReminderView::contractChosen, this, [this](qint64 id) {
        runCommand(
            hetongedit->objectName(),
            [this, id] {
                editContract(id);
                // Once the entry page has its size.
                QMetaObject::invokeMethod(this, &Tmain::placeReminders, Qt::QueuedConnection);
            },
            false, false);
    });
    reminderDock = new QDockWidget(htremind->text(), this);
    reminderDock->setObjectName(QStringLiteral("reminderDock"));
    reminderDock->setWidget(reminderView);
    addDockWidget(Qt::RightDockWidgetArea, reminderDock);
    // It floats over the window until the user docks it at a side.
    reminderDock->setFloating(true);
    reminderDock->hide();

    reminderLink = new ClickPanel(QString(), centralWidget());
    reminderLink->setObjectName(QStringLiteral("reminderLink"));
    reminderLink->setFixedHeight(19);
    reminderLink->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    reminderLink->setCursor(Qt::PointingHandCursor);
    reminderLink->setStyleSheet(QStringLiteral("color: #b00020; padding: 0 6px;"));
    reminderLink->setToolTip(QStringLiteral("单击查看到期提醒"));
    reminderLink->hide();
    connect(reminderLink, &ClickPanel::clicked, htremind, &QAction::trigger);
    return reminderLink;
}

void Tmain::refreshReminderCount() {
    // Runs right after login: a failure shows in the notice instead of a box.
    try {
        reminderView->refresh(login->FDConnection1);
    } catch (const std::exception& e) {
        reminderLink->setText(QStringLiteral("到期提醒读取失败"));
        reminderLink->setToolTip(QString::fromUtf8(e.what()));
        reminderLink->show();
        return;
    }
    showDueCount(reminderLink, *reminderView);
}

void Tmain::htremindExecute() {
    reminderView->refresh(login->FDConnection1);
    showDueCount(reminderLink, *reminderView);
    if (reminderDock->isHidden()) {
        placeReminders();
    }
    reminderDock->show();
    reminderDock->raise();
}

void Tmain::placeReminders() {
    if (!reminderDock->isFloating()) {
        return;
    }
    // Over the pages' lower part, where the entry page has its list: the fields of a contract
    // opened from the panel and the attachment strip below stay in sight.
    const QPoint pages = RzPageControl1->mapToGlobal(QPoint(0, 0));
    const int bottom = Panel3->mapToGlobal(QPoint(0, 0)).y();
    const QRect area(QPoint(pages.x(), bottom - DBGridEh4->height()),
                     QPoint(pages.x() + RzPageControl1->width() - 1, bottom - 1));
    const QRect inner = reminderDock->geometry();
    const QRect outer = reminderDock->frameGeometry();
    reminderDock->setGeometry(area.marginsRemoved(
        QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
                 outer.right() - inner.right(), outer.bottom() - inner.bottom())));
}

}  // namespace hetong
