#include "ui/Tpassedit.h"

#include "ui/Widgets.h"

namespace hetong {

Tpassedit::Tpassedit(QWidget* parent) : QWidget(parent, Qt::Dialog) {
    setObjectName(QStringLiteral("passedit"));
    setWindowTitle(QStringLiteral("密码修改"));
    useWindowFont(this);
    setClientSize(this, 384, 178);
}

}  // namespace hetong
