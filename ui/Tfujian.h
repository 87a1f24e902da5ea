#pragma once

#include <QWidget>

namespace hetong {

// The viewer for picture attachments.
class Tfujian : public QWidget {
    Q_OBJECT
public:
    explicit Tfujian(QWidget* parent = nullptr);
};

}  // namespace hetong
