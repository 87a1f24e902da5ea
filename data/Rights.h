#pragma once

#include <QList>
#include <QString>
#include <array>
#include <optional>

#include "data/DbError.h"

namespace hetong::data {

class Connection;

// Who may do what. Rights are ticks per user and module (view, add, modify, delete), kept in
// the table quanxian: one row per user and module, created when rights are first saved. A user
// without any row keeps every right, so a database where nobody has stored rights behaves as
// if there were no rights at all. Every command of the main window, and every command of
// hetong-cli that acts as a user, is named in one map (commandNeed); the window and the tool
// check it before a command runs.
namespace rights {

// The modules in the order of the permissions page; the value is the stored mokuai.
enum class Module { ContractList = 1, Parties, Users, Returns, ContractEntry, System };
// The kinds of right, in the order of the page's columns.
enum class Right { View, Add, Modify, Delete };
inline constexpr int kModules = 6;
inline constexpr int kRights = 4;

// The caption of a module row as the page shows it ("2合同列表" ...), and a right's name.
QString moduleCaption(Module module);
QString rightName(Right right);

// The ticks of one user.
struct Grid {
    std::array<std::array<bool, kRights>, kModules> ticks{};

    bool has(Module module, Right right) const {
        return ticks[size_t(int(module) - 1)][size_t(right)];
    }
    void set(Module module, Right right, bool on) {
        ticks[size_t(int(module) - 1)][size_t(right)] = on;
    }
    static Grid all();
    bool operator==(const Grid&) const = default;
};

// What a command needs.
struct Need {
    Module module;
    Right right;
};

// The need of a command (an action name of the main window such as "htdel", a button handler
// such as "RzBitBtn3Click", or a command of hetong-cli). A save command that changes a stored
// row (`changing`) needs the modify right instead of the add right. Commands open to everyone
// (help, password change, exit) have none.
//
// A command needs the right of the page it stands on. "新增合同" and "修改" are offered on both
// contract pages: started with one of them in front (`page`), they need that page's row; from
// anywhere else, "新增合同" needs the contract list's and "修改" the entry page's.
std::optional<Need> commandNeed(const QString& command, bool changing = false,
                                std::optional<Module> page = std::nullopt);
// Every need the command can have, whatever page it is started on (a save that changes a
// stored row needs the modify right of the same module besides).
QList<Need> commandNeeds(const QString& command);
// Whether any command needs this right; a tick that governs nothing can't be given.
bool governsCommand(Module module, Right right);

// A command refused for want of a right; the text names the right.
class Refused : public DbError {
public:
    using DbError::DbError;
};

QString refusal(Need need);

// The user's stored rights; none when nothing is stored for him (he keeps every right).
// Never creates the table.
std::optional<Grid> stored(Connection& connection, qint64 userId);
// The rights in effect: the stored ones, else every right.
Grid effective(Connection& connection, qint64 userId);
bool allowed(Connection& connection, qint64 userId, Need need);
// Throws Refused when the user lacks the right.
void require(Connection& connection, qint64 userId, Need need);

// Managing rights takes viewing and modifying of "7系统管理".
bool canManageRights(const Grid& grid);

// The statement that creates the table; stored rights are checked against its columns.
QString createStatement();

// Stores the user's ticks in one transaction, creating the table on first use. Refused (and
// nothing stored) when afterwards no user could manage rights any more.
void save(Connection& connection, qint64 userId, const Grid& grid);
// Throws Refused when rights are stored and the user is the last one who can manage them.
// Without stored rights users are deleted as before. Run it in the delete's transaction.
void checkUserDelete(Connection& connection, qint64 userId);

}  // namespace rights
}  // namespace hetong::data
