#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QTextEdit;
class QVBoxLayout;
class QWidget;

namespace hetong {

namespace data {
class Query;
}
class DataGrid;
class GradientPanel;

// The pattern that the counterparty page and the user page share: an
// entry area of editors with a "保存" button above a grid that lists every row of one table.
// "保存" adds a row while the page is in adding mode (*editing false) and changes the row *id
// while it is in changing mode (*editing true); loading a grid row (double-click or "修改")
// switches to changing, a successful save back to adding. "删除" deletes the grid's current
// row without asking. Every value is bound to its statement, never pasted into it. On the
// server a save over another session's change is refused, and a save of a row another session
// deleted asks whether to add it anew; either way the editors keep what was typed.
//
// The page's handlers on Tmain (RzBitBtn3Click, wldweditExecute, ...) call into this class;
// the mode flags and Ids stay Tmain's own fields (wldwe, wldwid, yonghue, yonghuid).
class RecordPage : public QObject {
    Q_OBJECT
public:
    // A column of the table and the editor that shows it: a one-line edit or a remark box.
    struct Field {
        QString column;
        QLineEdit* line = nullptr;
        QTextEdit* memo = nullptr;
    };
    // Title (empty: the field name stays) and width of a grid column, which is at least as
    // wide as the sample needs.
    struct Column {
        QString title;
        int width = 0;
        QString sample = {};
    };
    struct Setup {
        QString table;                  // the table the page keeps
        QString thing;                  // what a row is, in messages ("往来单位")
        QStringList listSql;            // the refresh statement; its column 0 is the key
        QList<Column> columns;          // layout of grid columns 0, 1, ...
        QStringList loadSql;            // the load statement; its one parameter is the key
        QLineEdit* name = nullptr;      // the editor that may not be empty
        QString emptyName;              // the refusal of an empty name
        QString deleted;                // the report of a deletion
        QList<Field> fields;            // what save writes and load fills
        bool* editing = nullptr;        // the page's mode flag (wldwe, yonghue)
        int* id = nullptr;              // the Id of the row loaded for change (wldwid, yonghuid)
        QAction* refresh = nullptr;     // the page's refresh action, run after save and delete
        QAction* loadAction = nullptr;  // run by a double-click on the grid
        QMenu* popup = nullptr;         // the grid's pop-up menu
        QList<QWidget*> tabOrder;       // keyboard order of the entry area; the grid comes last
    };

    // Lays out the page: the entry area, `entryHeight` pixels high, above the grid.
    RecordPage(QWidget* page, int entryHeight, QObject* parent = nullptr);

    // The gradient background of the entry area; the page's editors are placed on it.
    GradientPanel* entryArea() const { return entry_; }
    void define(Setup setup);

    // The grid; its data source is set by the first refresh.
    DataGrid* grid() const { return grid_; }

    // Refresh: binds the grid to the list query and fills it with the list statement.
    DataGrid* refresh(data::Query* list);

    // Save. `complete` may set more values of the row before it is posted; the row is new
    // when the query's state is Insert. Returns false when the empty name was refused.
    using Completion = std::function<void(data::Query& row)>;
    bool save(data::Query& scratch, const Completion& complete = {});
    // Load for change: the grid's current row is read into the editors (`complete` sees the
    // loaded row); only then does the mode become changing, with the row's Id. A refused or
    // failed load leaves the page adding.
    void load(data::Query& scratch, const Completion& complete = {});
    // Delete of the grid's current row, then the report and a refresh. `refusal`, when given,
    // runs in the delete's transaction, after the writers' lock was taken: a text it returns
    // is shown and nothing is deleted.
    void remove(const std::function<QString()>& refusal = {});

    // The key in column 0 of the grid's current row. Throws when the grid has no current row
    // of this page's list (never bound, empty, or showing another page's list).
    qint64 currentKey() const;

    // Building helpers: a label and an editor on the entry area.
    static QLineEdit* addEdit(QWidget* area, QLabel** label, const QString& caption, int x, int y,
                              int width);
    static QTextEdit* addMemo(QWidget* area, QLabel** label, const QString& caption, int x, int y,
                              int width, int height);
    // The remark box's plain text with CR LF line ends, and back.
    static QString memoText(const QTextEdit* memo);
    static void setMemoText(QTextEdit* memo, const QString& text);

private:
    // Writes the editors into the loaded row (update) or a new one.
    void write(data::Query& scratch, const Completion& complete, bool update);

    QVBoxLayout* layout_;
    GradientPanel* entry_;
    DataGrid* grid_ = nullptr;
    Setup setup_;
    std::optional<qint64> version_;  // of the row loaded for change (the server's rows only)
};

}  // namespace hetong
