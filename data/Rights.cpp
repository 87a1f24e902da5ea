/*
 * Decides what a user may do by a grid of ticks, with a row for each module and a column for each
 * right. commandNeed() finds the module and right of a command in a fixed table, and require()
 * tests such a need against the grid stored for the user; someone without a stored grid has every
 * right. save() replaces a user's grid and checkUserDelete() is asked before a user is deleted,
 * and both refuse a change that would leave nobody able to manage rights once grids are stored.
 */
#include "data/Rights.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <algorithm>

#include "data/Connection.h"
#include "data/Engine.h"

namespace hetong::data::rights {

namespace {

const char kCreate[] =
    "CREATE TABLE IF NOT EXISTS quanxian (Id integer PRIMARY KEY AUTOINCREMENT, userid integer, "
    "mokuai integer, chakan integer, xinzeng integer, xiugai integer, shanchu integer)";

// The table is built at the first call and shared afterwards. Commands are matched with exact
// case, and one that is not listed has no need at all, which commandNeed() reports as nullopt.
const QHash<QString, Need>& needs() {
    using M = Module;
    using R = Right;
    static const QHash<QString, Need> map = {
        // Category changes and the other system commands.
        {QStringLiteral("acAdd"), {M::System, R::Add}},
        {QStringLiteral("acAddChild"), {M::System, R::Add}},
        {QStringLiteral("acEdit"), {M::System, R::Modify}},
        {QStringLiteral("TreeView1Edited"), {M::System, R::Modify}},
        {QStringLiteral("TreeView1DragDrop"), {M::System, R::Modify}},
        {QStringLiteral("acDelete"), {M::System, R::Delete}},
        {QStringLiteral("daochu"), {M::System, R::View}},
        {QStringLiteral("htexcel"), {M::System, R::View}},
        {QStringLiteral("wldwexcel"), {M::System, R::View}},
        {QStringLiteral("daoru"), {M::System, R::Add}},
        {QStringLiteral("daoexcl"), {M::System, R::Add}},
        {QStringLiteral("daofenlei"), {M::System, R::Add}},
        {QStringLiteral("beifen"), {M::System, R::View}},
        {QStringLiteral("huifu"), {M::System, R::Modify}},
        {QStringLiteral("lishihuifu"), {M::System, R::Modify}},  // restore from a dated backup
        {QStringLiteral("quanxian"), {M::System, R::View}},
        {QStringLiteral("RzButton1Click"), {M::System, R::Modify}},
        {QStringLiteral("RzButton2Click"), {M::System, R::View}},
        {QStringLiteral("RzButton3Click"), {M::System, R::View}},
        // hetong-cli: the rights of the window's commands for the same jobs.
        {QStringLiteral("export-parties"), {M::System, R::View}},
        {QStringLiteral("import-parties"), {M::System, R::Add}},
        {QStringLiteral("import-categories"), {M::System, R::Add}},
        {QStringLiteral("receivables"), {M::ContractList, R::View}},
        // The contract list and its search.
        {QStringLiteral("htshua"), {M::ContractList, R::View}},
        {QStringLiteral("htcha"), {M::ContractList, R::View}},
        {QStringLiteral("htremind"), {M::ContractList, R::View}},
        {QStringLiteral("htprint"), {M::ContractList, R::View}},
        {QStringLiteral("htpdf"), {M::ContractList, R::View}},
        // The 应收应付 page follows the list's viewing right.
        {QStringLiteral("yingshoushua"), {M::ContractList, R::View}},
        {QStringLiteral("yingshouexcel"), {M::ContractList, R::View}},
        {QStringLiteral("yingshouprint"), {M::ContractList, R::View}},
        {QStringLiteral("hetongadd"), {M::ContractList, R::Add}},
        {QStringLiteral("htdel"), {M::ContractList, R::Delete}},
        // Viewing a contract's plan and records of payments.
        {QStringLiteral("shoufushua"), {M::ContractList, R::View}},
        // Contract entry, changes, deletes and attachments.
        {QStringLiteral("ht2shua"), {M::ContractEntry, R::View}},
        {QStringLiteral("htprintone"), {M::ContractEntry, R::View}},
        {QStringLiteral("RzBitBtn2Click"), {M::ContractEntry, R::Add}},
        {QStringLiteral("hetongedit"), {M::ContractEntry, R::Modify}},
        {QStringLiteral("ht2del"), {M::ContractEntry, R::Delete}},
        {QStringLiteral("addfu"), {M::ContractEntry, R::Add}},
        {QStringLiteral("fuadd"), {M::ContractEntry, R::Add}},
        {QStringLiteral("fuedit"), {M::ContractEntry, R::Modify}},
        {QStringLiteral("fudel"), {M::ContractEntry, R::Delete}},
        // Plans and records of payments.
        {QStringLiteral("jihuaadd"), {M::ContractEntry, R::Add}},
        {QStringLiteral("jihuaedit"), {M::ContractEntry, R::Modify}},
        {QStringLiteral("jihuadel"), {M::ContractEntry, R::Delete}},
        {QStringLiteral("shoufuadd"), {M::ContractEntry, R::Add}},
        {QStringLiteral("shoufuedit"), {M::ContractEntry, R::Modify}},
        {QStringLiteral("shoufudel"), {M::ContractEntry, R::Delete}},
        // Counterparties.
        {QStringLiteral("wanglaisua"), {M::Parties, R::View}},
        {QStringLiteral("RzBitBtn3Click"), {M::Parties, R::Add}},
        {QStringLiteral("wldwedit"), {M::Parties, R::Modify}},
        {QStringLiteral("wanglaidel"), {M::Parties, R::Delete}},
        // Users.
        {QStringLiteral("yonghushua"), {M::Users, R::View}},
        {QStringLiteral("RzBitBtn4Click"), {M::Users, R::Add}},
        {QStringLiteral("yonghuedit"), {M::Users, R::Modify}},
        {QStringLiteral("yonghdel"), {M::Users, R::Delete}},
    };
    return map;
}

// Commands offered on both contract pages: their module is the page's they are started on.
bool onBothContractPages(const QString& command) {
    // Both have a single entry in the table, one under each page's module; commandNeed() replaces
    // that module when the page is known.
    return command == QLatin1String("hetongadd") || command == QLatin1String("hetongedit");
}

bool isContractPage(Module module) {
    return module == Module::ContractList || module == Module::ContractEntry;
}

bool tableExists(Connection& connection) {
    return connection.engine().tableExists(QStringLiteral("quanxian"));
}

// Every stored grid by user. Several rows for one user and module (written by another tool)
// grant only what all of them grant.
QMap<qint64, Grid> storedGrids(Connection& connection, std::optional<qint64> onlyUser) {
    QMap<qint64, Grid> grids;
    if (!tableExists(connection)) {
        // A database without the table looks the same as one where nobody has stored rights.
        return grids;
    }
    QString sql =
        QStringLiteral("select userid, mokuai, chakan, xinzeng, xiugai, shanchu from quanxian");
    if (onlyUser) {
        sql += QStringLiteral(" where userid = ?");
    }
    const auto row = connection.prepare(sql + QStringLiteral(" order by Id"));
    if (onlyUser) {
        // The mark is in the statement just when one user is asked for, so the bind depends on the
        // same condition.
        row->bind({*onlyUser});
    }
    QHash<qint64, QList<int>> seen;  // modules already read per user
    while (row->step()) {
        const qint64 user = row->int64(0);
        const qint64 module = row->int64(1);
        // The entry is made before the module is checked. A user whose rows all name unknown
        // modules therefore still counts as having a stored grid and does not fall back to full
        // rights.
        Grid& grid = grids[user];
        if (module < 1 || module > kModules) {
            continue;
        }
        // The first row for a module sets the ticks and later ones can just take them away: with 1
        // in one row and 0 in another, the right is not granted.
        const bool first = !seen[user].contains(module);
        seen[user].append(module);
        for (int r = 0; r < kRights; ++r) {
            bool& tick = grid.ticks[size_t(module - 1)][size_t(r)];
            // Right number r is read from column 2 + r, so the last four columns of the select
            // must keep the order of the Right values.
            const bool granted = row->int64(2 + r) != 0;
            tick = first ? granted : (tick && granted);
        }
    }
    return grids;
}

// Users who could still manage rights, leaving out `without`.
int managers(Connection& connection, qint64 without, const QMap<qint64, Grid>& grids) {
    const auto st = connection.prepare(QStringLiteral("select Id from \"user\""));
    int count = 0;
    while (st->step()) {
        const qint64 id = st->int64(0);
        // Users without a stored grid count as managers, because they have every right. Of three
        // users with a single stored grid that lacks the System ticks, two are counted.
        if (id != without && canManageRights(grids.value(id, Grid::all()))) {
            ++count;
        }
    }
    return count;
}

QString manageRightsText() {
    return QStringLiteral("“%1”的%2和%3权限")
        .arg(moduleCaption(Module::System), rightName(Right::View), rightName(Right::Modify));
}

}  // namespace

QString moduleCaption(Module module) {
    static const char16_t* const captions[kModules] = {u"2合同列表", u"3往来单位", u"4用户维护",
                                                       u"5采购退货", u"6新增合同", u"7系统管理"};
    // Module values start at 1 and the array at 0, so the captions must follow the order of the
    // values.
    return QString::fromUtf16(captions[int(module) - 1]);
}

QString rightName(Right right) {
    static const char16_t* const names[kRights] = {u"查看", u"新增", u"修改", u"删除"};
    // Right values start at 0 and also serve as column positions in the grid, so this order must
    // match the ticks that save() writes.
    return QString::fromUtf16(names[int(right)]);
}

Grid Grid::all() {
    Grid grid;
    for (auto& row : grid.ticks) {
        row.fill(true);
    }
    return grid;
}

std::optional<Need> commandNeed(const QString& command, bool changing, std::optional<Module> page) {
    const auto it = needs().constFind(command);
    if (it == needs().constEnd()) {
        // An unknown command is neither allowed nor refused here; the caller decides what nullopt
        // means.
        return std::nullopt;
    }
    Need need = *it;
    if (page && isContractPage(*page) && onBothContractPages(command)) {
        // For example, hetongedit is listed under ContractEntry, but started on the list page it
        // needs Modify on ContractList. Other commands keep their module whatever the page.
        need.module = *page;
    }
    // When an existing record is being changed, a command listed under Add needs Modify instead:
    // RzBitBtn3Click then asks for Modify on Parties. View, Modify and Delete stay as they are.
    if (changing && need.right == Right::Add) {
        need.right = Right::Modify;
    }
    return need;
}

QList<Need> commandNeeds(const QString& command) {
    QList<Need> all;
    // Tries the command without a page and on both contract pages, dropping repeats. hetongadd
    // gives Add on ContractList twice and on ContractEntry once, so two needs remain; a command
    // tied to one module gives one, and an unknown command gives an empty list.
    for (const std::optional<Module> page :
         {std::optional<Module>(), std::optional(Module::ContractList),
          std::optional(Module::ContractEntry)}) {
        if (const std::optional<Need> need = commandNeed(command, false, page)) {
            const bool known = std::any_of(all.begin(), all.end(), [&](const Need& n) {
                return n.module == need->module && n.right == need->right;
            });
            if (!known) {
                all.append(*need);
            }
        }
    }
    return all;
}

bool governsCommand(Module module, Right right) {
    // Collected once from the whole table, including the needs that depend on the page: Modify on
    // ContractList is marked just because hetongedit can be started there.
    static const Grid governed = [] {
        Grid g;
        for (auto it = needs().constBegin(); it != needs().constEnd(); ++it) {
            for (const Need& need : commandNeeds(it.key())) {
                g.set(need.module, need.right, true);
            }
        }
        return g;
    }();
    return governed.has(module, right);
}

QString refusal(Need need) {
    return QStringLiteral("您没有“%1”的%2权限，不能进行此操作。")
        .arg(moduleCaption(need.module), rightName(need.right));
}

std::optional<Grid> stored(Connection& connection, qint64 userId) {
    const QMap<qint64, Grid> grids = storedGrids(connection, userId);
    if (grids.isEmpty()) {
        // No rows and rows without ticks differ: the first gives nullopt and so full rights in
        // effective(), the second gives a grid that grants nothing.
        return std::nullopt;
    }
    // The statement was limited to this user, so the map has a single entry.
    return grids.first();
}

Grid effective(Connection& connection, qint64 userId) {
    return stored(connection, userId).value_or(Grid::all());
}

bool allowed(Connection& connection, qint64 userId, Need need) {
    // The grid is read from the database at each call, so a saved change counts from the next
    // check on.
    return effective(connection, userId).has(need.module, need.right);
}

void require(Connection& connection, qint64 userId, Need need) {
    if (!allowed(connection, userId, need)) {
        throw Refused(refusal(need));
    }
}

bool canManageRights(const Grid& grid) {
    // Both ticks are needed: with View alone the rights cannot be changed, and Modify alone does
    // not count either.
    return grid.has(Module::System, Right::View) && grid.has(Module::System, Right::Modify);
}

QString createStatement() {
    return QString::fromLatin1(kCreate);
}

void save(Connection& connection, qint64 userId, const Grid& grid) {
    // The check below reads what every session stored: one writer at a time.
    Transaction transaction(connection);
    // The file gets the table at its first save; a server has it from the start, and its
    // program role may not create tables.
    if (!tableExists(connection)) {
        connection.execSQL(createStatement());
    }
    // Replacing all rows of the user also removes repeated ones, leaving exactly one row per
    // module, even for a module without ticks.
    connection.execSQL(QStringLiteral("delete from quanxian where userid = ?"), {userId});
    for (int m = 1; m <= kModules; ++m) {
        const auto& row = grid.ticks[size_t(m - 1)];
        connection.execSQL(QStringLiteral("insert into quanxian (userid, mokuai, chakan, xinzeng, "
                                          "xiugai, shanchu) values (?, ?, ?, ?, ?, ?)"),
                           {userId, m, int(row[0]), int(row[1]), int(row[2]), int(row[3])});
    }
    // Counted after the writes, so the new grid is judged together with those of the other users.
    // The -1 is passed because nobody is to be left out, and the exception skips the commit.
    if (managers(connection, -1, storedGrids(connection, std::nullopt)) == 0) {
        throw Refused(
            QStringLiteral("保存后将没有任何用户拥有%1，不能保存。").arg(manageRightsText()));
    }
    transaction.commit();
}

void checkUserDelete(Connection& connection, qint64 userId) {
    // Holds across sessions only when run in the delete's transaction.
    // Until rights are stored, users are deleted as they always were.
    const QMap<qint64, Grid> grids = storedGrids(connection, std::nullopt);
    // Without the first test, the only user could not be deleted even with no rights stored, since
    // managers() would find nobody else. With grids stored, deleting user 1 is refused when user 2
    // lacks one of the two System ticks and no one else is left.
    if (!grids.isEmpty() && managers(connection, userId, grids) == 0) {
        throw Refused(
            QStringLiteral("这是最后一个拥有%1的用户，不能删除。").arg(manageRightsText()));
    }
}

}  // namespace hetong::data::rights
