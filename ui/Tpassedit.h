#pragma once

#include <QWidget>

namespace hetong {

// The password change dialog, shown beside the main window.
class Tpassedit : public QWidget {
    Q_OBJECT
public:
    explicit Tpassedit(QWidget* parent = nullptr);
};

}  // namespace hetong
