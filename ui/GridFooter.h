#pragma once

#include <QWidget>
#include <functional>

class QTableView;

namespace hetong {

// The footer row of a list, drawn under the columns of the table view it follows; `text`
// gives what stands under a column (empty: nothing).
class GridFooter : public QWidget {
public:
    GridFooter(QTableView* view, std::function<QString(int column)> text, QWidget* parent);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QTableView* view_;
    std::function<QString(int)> text_;
};

}  // namespace hetong
