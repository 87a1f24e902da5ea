#include "ui/Tfujian.h"

#include "ui/Widgets.h"

namespace hetong {

Tfujian::Tfujian(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("fujian"));
    setWindowTitle(QStringLiteral("附件管理"));
    useWindowFont(this);
    setClientSize(this, 823, 647);
}

}  // namespace hetong
