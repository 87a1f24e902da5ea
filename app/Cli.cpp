/*
 * Turns a command line into one job on the contract database and an exit code. run() parses the
 * options, finds the command in the table from commands(), refuses options that command does not
 * take, settles the folder and the server, opens the database if the command needs it, checks the
 * user's password and rights, and calls the command with a Context. Usage mistakes return 2 before
 * anything is opened; exceptions thrown later end in the one catch in run(), which prints them and
 * returns 1. A restore also leaves its new database's name in a shared record, which the interrupt
 * handler reads.
 */
#include "app/Cli.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>

#include "app/CliOptions.h"
#include "app/Terminal.h"
#include "data/Connection.h"
#include "data/DbError.h"
#include "data/ListExchange.h"
#include "data/Login.h"
#include "data/Payments.h"
#include "data/Query.h"
#include "data/Rights.h"
#include "data/Tables.h"
#include "data/Tshuju.h"
#include "data/WorkbookImport.h"
#include "data/file/Backup.h"
#include "data/file/Database.h"
#include "data/file/FileCopy.h"
#include "data/server/Migration.h"
#include "data/server/PgEngine.h"
#include "data/server/ServerBackup.h"
#include "data/server/ServerConnect.h"
#include "data/server/ServerSchema.h"
#include "platform/Clock.h"
#include "platform/Settings.h"
#include "platform/Signals.h"
#include "platform/Version.h"

namespace hetong::cli {

namespace {

// What a command works with: the open database, the options, the server's connection string
// (empty when the database is the file) and, for commands that act as a user, the user who has
// been let in.
struct Context {
    // Stays unopened for commands marked Opens::Server or Opens::File, so those must make their
    // own connection instead of querying through it.
    data::Connection& db;
    const Options& options;
    QString server;
    // Stays default-constructed unless the command has asUser set.
    data::login::User user;
};

// What a command opens before it runs.
enum class Opens {
    Database,  // the file, or the server with --server or hetong.ini's driver=postgresql
    Server,    // nothing: the command connects to the server itself
    File,      // nothing: the command reads Brisol.db itself
};

// One row of the command table. run() reads these fields to decide what to refuse, what to open
// and whether to log in, so a command's own function can rely on those checks having passed.
struct Command {
    // Compared exactly with the typed command, and also passed to data::rights::commandNeed() for
    // commands that act as a user, so renaming such a command means keeping both in step.
    QString name;
    // Doubles as the argument count: when it is not empty, run() insists on exactly one argument.
    QString argument;  // the one argument's name in the usage, empty when it takes none
    bool asUser;       // acts as --user, whose password and rights are checked
    QString help;
    std::function<int(Context&)> run;
    // An empty list turns the extension check off, as for restore, which takes a file of any name.
    QStringList suffixes = {};  // the file argument's accepted extensions (lower case)
    bool utf8 = false;          // takes --utf8
    Opens opens = Opens::Database;
    bool overdue = false;  // takes --overdue
};

// The tables of a new database, the rights table and the payments' tables, made in memory, as
// the measure of a database file.
struct Schema {
    // An in-memory SQLite database belongs to its connection, so this reference schema lasts
    // exactly as long as the Schema object and touches no file.
    data::Connection memory;
    Schema() {
        // The database name has to be set before the first statement is executed on this
        // connection.
        memory.Params() << QStringLiteral("Database=:memory:");
        for (const QString& statement : data::database::createStatements()) {
            memory.execSQL(statement);
        }
        memory.execSQL(data::rights::createStatement());
        data::payments::ensureTables(memory.engine());
    }
};

// What a table that the first use makes says when it is not there yet; empty for the tables
// every database has.
QString notMadeYet(const QString& table) {
    if (table == QLatin1String("quanxian")) {
        return QStringLiteral("未保存过权限");
    }
    if (table == QLatin1String("htjihua") || table == QLatin1String("htshoufu")) {
        return QStringLiteral("未录入过收付款");
    }
    return {};
}

// Runs a query and returns one column of its rows as text, with index counted from 0. No rows give
// an empty list, which is why a caller after a single value takes value(0) rather than first().
QStringList column(data::Connection& db, const QString& sql, int index = 0) {
    data::Query q(&db);
    q.setSQL(sql);
    q.open();
    QStringList out;
    for (int r = 0; r < q.rowCount(); ++r) {
        out << q.text(r, index);
    }
    return out;
}

// Where the check's verdict says the database is.
QString place(const Context& c) {
    return c.server.isEmpty()
               ? QFileInfo(QString::fromLatin1(data::database::kFile)).absoluteFilePath()
               : QStringLiteral("服务器 %1").arg(data::serverbackup::withoutPassword(c.server));
}

// Compares the open database with a freshly made Schema, table by table, then adds the engine's
// own check. Row counts are collected along the way but printed only if no problem turned up;
// otherwise only the problems appear, and the result is 1 without an exception.
int check(Context& c) {
    QStringList problems;
    Schema schema;
    // The list of expected tables comes from the reference schema, not from the database being
    // checked, so a table that is absent there is still noticed. SQLite keeps sqlite_sequence for
    // itself, so it is left out; rowid order follows the order in which the tables were created.
    const QStringList tables = column(
        schema.memory, QStringLiteral("select name from sqlite_master where type = 'table' and "
                                      "name <> 'sqlite_sequence' order by rowid"));
    QStringList counts;
    QStringList counted;
    for (const QString& table : tables) {
        // No columns at all is taken to mean that the table does not exist.
        const QStringList present = c.db.engine().columnNames(table);
        if (present.isEmpty()) {
            // A table that is made on first use may be absent from a sound database, so it yields
            // a note among the counts; an absent table of another kind is a problem.
            if (const QString note = notMadeYet(table); !note.isEmpty()) {
                counts << QStringLiteral("%1：%2").arg(data::tableTitle(table), note);
            } else {
                problems << QStringLiteral("缺少表 %1").arg(data::tableTitle(table));
            }
            continue;
        }
        QStringList missing;
        // The comparison runs one way: columns the reference has and the database lacks are
        // reported, while additional columns in the database pass unnoticed.
        for (const QString& name : schema.memory.engine().columnNames(table)) {
            if (!present.contains(name)) {
                missing << name;
            }
        }
        if (!missing.isEmpty()) {
            problems << QStringLiteral("表 %1 缺少列 %2")
                            .arg(data::tableTitle(table), missing.join(QStringLiteral("、")));
            // An incomplete table is neither counted nor handed to the engine's check below.
            continue;
        }
        counts << QStringLiteral("%1：%2 行")
                      .arg(data::tableTitle(table),
                           column(c.db, QStringLiteral("select count(*) from \"%1\"").arg(table))
                               .value(0));
        counted << table;
    }
    // Only tables that are present with all the expected columns are passed on. The engine's
    // findings are put in front of the ones gathered here.
    const data::Engine::Check own = c.db.engine().checkDatabase(counted);
    problems = own.problems + problems;
    counts = own.notes + counts;
    if (!problems.isEmpty()) {
        for (const QString& problem : problems) {
            printLine(stderr, problem);
        }
        printLine(stderr, QStringLiteral("数据库有问题：%1").arg(place(c)));
        return 1;
    }
    for (const QString& line : counts) {
        printLine(stdout, line);
    }
    printLine(stdout, QStringLiteral("数据库完好：%1").arg(place(c)));
    return 0;
}

// Runs a file job, showing how far it has come on standard error while that is a terminal.
template <class Job>
auto withFileProgress(const QString& what, const QString& checking, Job job) {
    // Shared between the job, which updates it, and the polling loop, which reads it. It is
    // declared before the future, so it is destroyed after it, and the future of std::async waits
    // for its thread when destroyed; the job's pointer therefore stays valid even if the loop
    // throws.
    data::files::Progress progress;
    if (!isTerminal(stderr)) {
        // Without a terminal there is nothing to draw, so the job runs on the calling thread. Both
        // return statements must have the same type for the auto result to compile.
        return job(&progress);
    }
    Progress shown(what);
    // std::launch::async forces a separate thread. A deferred job would never become ready in
    // wait_for() and the loop would not end.
    auto done = std::async(std::launch::async, job, &progress);
    while (done.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
        const qint64 total = progress.total;
        if (total > 0) {
            // Thousandths, so 512 done of a total of 2048 shows as 250. The total is tested first
            // because it is 0 until the job has set it, and dividing by it would fail.
            shown.show(int(progress.done * 1000 / total));
        } else if (progress.done > 0) {
            shown.busy(checking);  // the copy is done; its check has no measure
        }
    }
    // Hands over the job's result, or rethrows here the exception it ended with, so callers see
    // the same behaviour with and without a terminal.
    return done.get();
}

// Makes either a server dump or a file backup, depending on whether c.server is set. A failed
// result is turned into a DbError, so run() prints the reason and returns 1.
int backup(Context& c) {
    if (!c.server.isEmpty()) {
        Progress shown(QStringLiteral("正在备份"));
        shown.busy(QStringLiteral("pg_dump 正在导出服务器上的数据库"));
        const data::backup::Result result = data::serverbackup::make(c.server, QString());
        if (!result.ok) {
            throw data::DbError(data::backup::failureText(result));
        }
        printLine(stdout, QStringLiteral("备份已生成并检查无误：%1")
                              .arg(QFileInfo(result.datedFile).absoluteFilePath()));
        return 0;
    }
    const QString bak = QString::fromLatin1(data::database::kBackup);
    const data::backup::Result result = withFileProgress(
        QStringLiteral("正在备份"), QStringLiteral("正在检查备份"),
        [](data::files::Progress* progress) { return data::backup::makeBackup(progress); });
    if (!result.ok) {
        throw data::DbError(data::backup::failureText(result));
    }
    // A warning goes with a backup that succeeded: it is printed to standard error and the exit
    // code stays 0.
    if (!result.warning.isEmpty()) {
        printLine(stderr, result.warning);
    }
    QString made = QFileInfo(bak).absoluteFilePath();
    // The dated copy can be absent although the backup succeeded; the message then names just the
    // main backup file.
    if (!result.datedFile.isEmpty()) {
        made += QStringLiteral("、") + QFileInfo(result.datedFile).absoluteFilePath();
    }
    printLine(stdout, QStringLiteral("备份已生成并检查无误：%1").arg(made));
    return 0;
}

// Runs the export query once and writes its rows as XML or CSV according to the extension. run()
// has already limited that to csv or xml, so everything that is not xml can be treated as CSV
// here.
int exportParties(Context& c) {
    const QString file = c.options.arguments.value(0);
    data::Tshuju shuju(&c.db);
    data::Query* list = shuju.FDQuery1;
    list->setSQL(data::lists::partyExportSql());
    list->open();
    if (QFileInfo(file).suffix().toLower() == QLatin1String("xml")) {
        data::lists::saveToXml(*list, file);
    } else if (const QList<int> outside = shuju.Query2CSV(list, file, c.options.utf8);
               !outside.isEmpty()) {
        // Query2CSV returns the rows that the chosen encoding cannot hold. An empty list means
        // success; otherwise the records are named from the same open query and the command fails.
        throw data::DbError(
            QStringLiteral("以下记录含有 %1 编码无法表示的字符：%2\n没有导出。加上 --utf8 "
                           "可导出为带 BOM 的 UTF-8 文件。")
                .arg(QString::fromLatin1(Settings::legacyCodePage()),
                     data::lists::namedRows(*list, outside)));
    }
    printLine(stdout,
              QStringLiteral("已将 %1 条往来单位导出到 %2").arg(list->rowCount()).arg(file));
    return 0;
}

// One line per contract with something outstanding, overdue ones first, the fields separated by
// tabs under a heading line; nothing at all when there is none, so cron mails nothing.
int receivables(Context& c) {
    data::payments::Filter filter;
    filter.overdueOnly = c.options.overdue;
    // What counts as overdue is judged against today's date, taken once for the whole list.
    const QList<data::payments::Outstanding> rows =
        data::payments::outstanding(c.db, Clock::today(), filter);
    if (rows.isEmpty()) {
        return 0;
    }
    // A tab or line break inside a text would break the line apart.
    const auto field = [](QString text) {
        static const QRegularExpression breaks(QStringLiteral("[\\t\\r\\n]"));
        // Each matching character becomes one space, so a text with a Windows line break, such as
        // "A\r\nB", comes out with two spaces between A and B. The parameter is taken by value
        // because replace() changes it in place.
        return text.replace(breaks, QStringLiteral(" "));
    };
    printLine(stdout,
              QStringLiteral("合同编号\t标题\t甲方\t乙方\t收付\t已收/已付\t未收/未付\t逾期"));
    for (const data::payments::Outstanding& o : rows) {
        // The eight fields must stay in the order of the eight headings above. Only the free texts
        // go through field().
        printLine(stdout,
                  QStringList{field(o.number), field(o.title), field(o.partyA), field(o.partyB),
                              o.receiving ? QStringLiteral("收款") : QStringLiteral("付款"),
                              data::payments::amountText(o.figures.paid),
                              data::payments::amountText(o.figures.outstanding()),
                              data::payments::amountText(o.figures.overdue())}
                      .join(QLatin1Char('\t')));
    }
    return 0;
}

using WorkbookImport = qint64 (*)(data::Connection&, const QString&, const data::ImportProgress&);

// The workbook imports, all rows in one transaction or none.
qint64 importWorkbook(Context& c, WorkbookImport import) {
    Progress progress(QStringLiteral("正在导入"));
    // The callback holds a reference to the local progress display, so the import may call it only
    // until it returns. Its first parameter, a count, is ignored in favour of the thousandths.
    return import(c.db, c.options.arguments.value(0),
                  [&progress](qint64, int permille) { progress.show(permille); });
}

int imported(Context& c, qint64 rows, const QString& what) {
    printLine(stdout, QStringLiteral("已从 %1 导入 %2 条%3")
                          .arg(c.options.arguments.value(0))
                          .arg(rows)
                          .arg(what));
    return 0;
}

// The counterparty import of the window's list files or of a workbook, in one transaction.
int importParties(Context& c) {
    const QString file = c.options.arguments.value(0);
    const QString suffix = QFileInfo(file).suffix().toLower();
    qint64 rows = 0;
    // run() has let through csv, xml and the workbook extensions only, so the last branch receives
    // xls, xlsx or ods. A new extension in the command table needs its own branch here unless it
    // is a workbook.
    if (suffix == QLatin1String("csv")) {
        data::Tshuju shuju(&c.db);
        rows = shuju.SaveToDB(shuju.FDQuery1, file);
    } else if (suffix == QLatin1String("xml")) {
        rows = data::lists::importPartiesXml(c.db, file);
    } else {
        rows = importWorkbook(c, data::importParties);
    }
    return imported(c, rows, QStringLiteral("往来单位"));
}

// The schema and the first account in an empty server database.
int initServer(Context& c) {
    // The command is marked Opens::Server, so run() guarantees a non-empty connection string but
    // has opened nothing. This connection belongs to the function and goes with the pointer.
    const std::unique_ptr<data::PgEngine> engine = data::PgEngine::connect(c.server);
    data::serverschema::create(*engine);
    printLine(stdout, QStringLiteral("已在服务器上建立数据表：%1")
                          .arg(data::serverbackup::withoutPassword(c.server)));
    printLine(stdout, data::database::seedMessage());
    return 0;
}

// Brisol.db of the working directory into an empty server database, verified.
int migrate(Context& c) {
    // The name is relative to the working directory, which run() has already changed to the --dir
    // folder.
    const QString file = QFileInfo(QString::fromLatin1(data::database::kFile)).absoluteFilePath();
    // Tested before connecting, so a wrong folder is reported without reaching the server.
    if (!QFileInfo::exists(file)) {
        throw data::DbError(QStringLiteral("找不到数据库文件 %1").arg(file));
    }
    const std::unique_ptr<data::PgEngine> engine = data::PgEngine::connect(c.options.to);
    // PostgreSQL reads a bare number here as milliseconds and takes 0 as no limit, hence the
    // minimum of 1: --wait 30 gives 30000, and --wait 0 gives 1, which all but refuses to wait.
    // The longest --wait, 86400 seconds, gives 86400000, which still fits an int.
    engine->exec(
        QStringLiteral("set lock_timeout = %1").arg(qMax(1, c.options.waitSeconds * 1000)));
    const data::migration::Report report =
        withFileProgress(QStringLiteral("正在迁移"), QStringLiteral("正在检查数据库文件"),
                         [&engine](data::files::Progress* progress) {
                             // On a terminal this runs on the worker thread while the main thread
                             // only polls the progress, so the engine is used by one thread at a
                             // time.
                             return data::migration::migrate(*engine, progress);
                         });
    const QString server = data::serverbackup::withoutPassword(c.options.to);
    printLine(stdout, QStringLiteral("已把 %1 迁移到服务器 %2 并核对无误：").arg(file, server));
    for (const data::migration::Table& table : report.tables) {
        printLine(stdout,
                  QStringLiteral("  %1：%2 行").arg(data::tableTitle(table.name)).arg(table.rows));
    }
    printLine(stdout, QStringLiteral("  附件内容：%1 个，共 %2，大小和 SHA-256 与文件中的相同")
                          .arg(report.attachments)
                          .arg(data::backup::sizeText(report.attachmentBytes)));
    for (const QString& line : report.coerced) {
        printLine(stdout, QStringLiteral("注意：") + line);
    }
    // Values beyond the individually listed ones are reported as a single number.
    if (report.coercedNotListed > 0) {
        printLine(stdout, QStringLiteral("注意：另有 %1 个值不符合列的类型，已存为空值")
                              .arg(report.coercedNotListed));
    }
    if (report.orphanAttachments > 0) {
        printLine(stdout, QStringLiteral("注意：%1 个附件所属的合同在文件中已不存在，照原样迁移")
                              .arg(report.orphanAttachments));
    }
    printLine(stdout, QStringLiteral("在 hetong.ini 中写入以下几行，程序即使用服务器上的数据库"
                                     "（密码放在 ~/.pgpass 中）："));
    printLine(stdout, QStringLiteral("[database]"));
    printLine(stdout, QStringLiteral("driver=postgresql"));
    printLine(stdout, QStringLiteral("server=") + server);
    return 0;
}

// The database a restore is filling, for an interruption to name: it stays on the server.
struct Unfinished {
    std::mutex mutex;
    QString database;
};

// A function-local static is built on first use, and the language makes that safe when two threads
// arrive together.
Unfinished& unfinished() {
    static Unfinished u;
    return u;
}

// Records the name of the database being filled; an empty string means that no restore is under
// way. The lock keeps the interrupt handler from reading a string that is being replaced.
void setUnfinished(const QString& database) {
    const std::lock_guard lock(unfinished().mutex);
    unfinished().database = database;
}

// A dump into a new database beside the server's, checked; swapping it in is left to the
// administrator, who knows when nobody works on the database.
int restore(Context& c) {
    // The lambda limits the life of the progress display: it is gone before the result lines below
    // are printed.
    const data::serverbackup::Restored restored = [&c] {
        Progress shown(QStringLiteral("正在恢复"));
        shown.busy(QStringLiteral("pg_restore 正在恢复到新的数据库"));
        auto done = data::serverbackup::restore(c.options.arguments.value(0), c.server, QString(),
                                                setUnfinished);
        // Reached only when restore() returns without an exception. From here on an interruption
        // no longer calls the new database unfinished.
        setUnfinished({});
        return done;
    }();
    printLine(stdout, QStringLiteral("已恢复到新的数据库 %1，并检查无误：").arg(restored.database));
    for (const auto& [table, rows] : restored.rows) {
        printLine(stdout, QStringLiteral("  %1：%2 行").arg(data::tableTitle(table)).arg(rows));
    }
    printLine(stdout,
              QStringLiteral("数据库 %1 没有改动。换用恢复的数据库：").arg(restored.original));
    printLine(stdout, QStringLiteral("  1. 请所有用户退出程序；"));
    printLine(stdout, QStringLiteral("  2. 以数据库的所有者或管理员身份在 psql 中执行："));
    // The statements are only printed; this command does not execute them.
    for (const QString& statement : data::serverbackup::swapStatements(restored)) {
        printLine(stdout, QStringLiteral("     ") + statement);
    }
    printLine(stdout, QStringLiteral("  3. 用户重新启动程序即可；原来的数据库保留为 %1，"
                                     "确认无误后可删除。")
                          .arg(restored.old));
    return 0;
}

const QStringList kWorkbooks = {QStringLiteral("xls"), QStringLiteral("xlsx"),
                                QStringLiteral("ods")};

// Builds the table on the first call and keeps it, so the pointer that run() takes into it stays
// valid. The entries fill Command by position: to set a late field such as overdue, the ones
// before it must be written out even where they equal their defaults.
const QList<Command>& commands() {
    static const QList<Command> list = {
        {QStringLiteral("check"), QString(), false,
         QStringLiteral("检查数据库：完整性、各表的列及行数（0 完好，1 有问题）"), check},
        {QStringLiteral("backup"), QString(), false,
         QStringLiteral("备份数据库到 Brisol.bak 和 backups/ 中带日期的副本，并检查备份"), backup},
        {QStringLiteral("export-parties"),
         QStringLiteral("文件"),
         true,
         QStringLiteral("把往来单位导出为 .csv 或 .xml 文件"),
         exportParties,
         {QStringLiteral("csv"), QStringLiteral("xml")},
         true},
        {QStringLiteral("import-parties"), QStringLiteral("文件"), true,
         QStringLiteral("从 .csv、.xml、.xls、.xlsx 或 .ods 文件导入往来单位（全部或全不）"),
         importParties, QStringList{QStringLiteral("csv"), QStringLiteral("xml")} + kWorkbooks},
        {QStringLiteral("import-categories"), QStringLiteral("文件"), true,
         QStringLiteral("从 .xls、.xlsx 或 .ods 工作簿导入合同分类（全部或全不）"),
         [](Context& c) {
             return imported(c, importWorkbook(c, data::importCategories),
                             QStringLiteral("合同分类"));
         },
         kWorkbooks},
        {QStringLiteral("receivables"),
         QString(),
         true,
         QStringLiteral("列出有未收/未付款项的合同，逾期的在前；--overdue 只列逾期的"),
         receivables,
         {},
         false,
         Opens::Database,
         true},
        {QStringLiteral("init-server"),
         QString(),
         false,
         QStringLiteral("在服务器上的空数据库中建立数据表和初始用户"),
         initServer,
         {},
         false,
         Opens::Server},
        {QStringLiteral("migrate"),
         QString(),
         false,
         QStringLiteral("把 Brisol.db 迁移到 --to 指定的服务器上的空数据库，并逐行逐附件核对"),
         migrate,
         {},
         false,
         Opens::File},
        {QStringLiteral("restore"),
         QStringLiteral("备份文件"),
         false,
         QStringLiteral("把服务器的备份恢复到服务器上新建的数据库中，并检查"),
         restore,
         {},
         false,
         Opens::Server},
    };
    return list;
}

// The password of --user: HETONG_PASSWORD, else asked on the terminal.
QString password() {
    // A variable that is set but empty still counts as an answer: the empty password is then tried
    // and no question is asked.
    if (qEnvironmentVariableIsSet("HETONG_PASSWORD")) {
        return qEnvironmentVariable("HETONG_PASSWORD");
    }
    if (const std::optional<QString> typed = askPassword(QStringLiteral("密码："))) {
        return *typed;
    }
    throw data::DbError(QStringLiteral("没有密码：请设置环境变量 HETONG_PASSWORD，或在终端中运行"));
}

// Returns the exit code for usage mistakes, so that run() can report and leave in one statement.
int usageError(const QString& why) {
    printLine(stderr, why);
    printLine(stderr, usage());
    return 2;
}

}  // namespace

void endCleanlyOnInterrupt() {
    // The server's tools first, so none writes on into a file that goes.
    endOnInterrupt(
        [] {
            endChildren();
            data::files::abandonTemps();
            // Held until the handler's work ends, so the name cannot change between the test and
            // the message.
            const std::lock_guard lock(unfinished().mutex);
            if (!unfinished().database.isEmpty()) {
                // After the progress line, as the interruption's own line.
                const QString line =
                    QStringLiteral(
                        "恢复没有完成：新数据库 %1 留在服务器上，没有经过检查，"
                        "请删除（DROP DATABASE %2;）")
                        .arg(unfinished().database,
                             data::serverbackup::quotedName(unfinished().database));
                // The progress display may have left the cursor in the middle of a line on a
                // terminal, so the message starts on a new one there; a log gets no blank line.
                printLine(stderr, isTerminal(stderr) ? QLatin1Char('\n') + line : line);
            }
        },
        QStringLiteral("操作被中断，已经结束；没有完成的临时文件已删除。"));
}

QString usage() {
    QStringList lines{QStringLiteral("用法：hetong-cli [选项] 命令 [参数]"), QString(),
                      QStringLiteral("命令：")};
    bool asUser = false;
    for (const Command& c : commands()) {
        const QString call = c.argument.isEmpty() ? c.name : c.name + QLatin1Char(' ') + c.argument;
        // Chinese characters take two columns of a terminal.
        qsizetype width = 0;
        for (const QChar ch : call) {
            // ASCII counts as one column, anything else as two: "export-parties 文件" is 15 + 4 = 19
            // columns wide and gets 5 spaces to reach 24.
            width += ch.unicode() < 0x80 ? 1 : 2;
        }
        // The maximum with 0 keeps a call wider than 24 columns from asking for a negative number
        // of spaces; two spaces still separate it from its help.
        lines << QStringLiteral("  %1%2  %3")
                     .arg(call, QString(std::max<qsizetype>(0, 24 - width), QLatin1Char(' ')),
                          c.help);
        asUser = asUser || c.asUser;
    }
    lines << QString() << QStringLiteral("选项（可写在命令前或后）：")
          << QStringLiteral(
                 "  --dir 文件夹              Brisol.db 和 hetong.ini "
                 "所在的文件夹（默认当前文件夹）");
    if (asUser) {
        lines << QStringLiteral(
            "  --user 用户名             以此用户执行；密码取自 HETONG_PASSWORD，否则在终端询问");
    }
    lines
        << QStringLiteral(
               "  --server 连接串           使用服务器上的数据库（libpq 连接串），代替 hetong.ini "
               "的设置")
        << QStringLiteral("  --to 连接串               migrate 迁移到的服务器（libpq 连接串）")
        << QStringLiteral(
               "  --utf8                    export-parties 把 CSV 文件写成带 BOM 的 UTF-8")
        << QStringLiteral("  --overdue                 receivables 只列出有逾期款项的合同")
        << QStringLiteral(
               "  --wait 秒                 数据库被占用时最多等待的秒数（默认 30，最多 86400）")
        << QStringLiteral("  --version                 显示版本")
        << QStringLiteral("  --help                    显示本说明") << QString()
        << QStringLiteral("数据库密码取自 HETONG_DB_PASSWORD 或 hetong.ini，与程序相同。")
        << QStringLiteral("服务器的密码由 libpq 取自 ~/.pgpass、PGPASSFILE 或 PGPASSWORD。")
        << QStringLiteral(
               "退出码：0 成功，1 失败，2 用法错误，130 或 143 被 Ctrl-C 或 SIGTERM 中断。");
    return lines.join(QLatin1Char('\n'));
}

// The order of the steps matters. Everything that can be judged from the command line alone comes
// first and returns 2; inside the try block, the folder must be entered before hetong.ini or the
// database is looked for.
int run(const QStringList& arguments) {
    Options options;
    QString why;
    if (!parseOptions(arguments, &options, &why)) {
        return usageError(why);
    }
    // Answered before the command is looked at, so --help succeeds even with no command or an
    // unknown one, and wins over --version.
    if (options.help) {
        printLine(stdout, usage());
        return 0;
    }
    if (options.version) {
        printLine(stdout, QStringLiteral("hetong-cli %1").arg(QLatin1String(kVersion)));
        return 0;
    }
    const Command* command = nullptr;
    for (const Command& c : commands()) {
        if (c.name == options.command) {
            command = &c;
        }
    }
    if (!command) {
        return usageError(options.command.isEmpty()
                              ? QStringLiteral("缺少命令")
                              : QStringLiteral("未知命令：%1").arg(options.command));
    }
    const qsizetype wanted = command->argument.isEmpty() ? 0 : 1;
    if (options.arguments.size() != wanted) {
        return usageError(
            wanted == 0
                ? QStringLiteral("命令 %1 不需要参数").arg(command->name)
                : QStringLiteral("命令 %1 需要参数 %2").arg(command->name, command->argument));
    }
    if (command->asUser && options.user.isEmpty()) {
        return usageError(QStringLiteral("命令 %1 需要 --user 用户名").arg(command->name));
    }
    // Options that a command would not use are refused rather than silently ignored, here and in
    // the checks that follow.
    if (!command->asUser && !options.user.isEmpty()) {
        return usageError(QStringLiteral("命令 %1 不使用 --user").arg(command->name));
    }
    if (options.utf8 && !command->utf8) {
        return usageError(QStringLiteral("命令 %1 不使用 --utf8").arg(command->name));
    }
    if (options.overdue && !command->overdue) {
        return usageError(QStringLiteral("命令 %1 不使用 --overdue").arg(command->name));
    }
    // A migration has the file as its source and --to as its target, so --to is required for it,
    // and --server, which would name a second server, is refused.
    if (command->opens == Opens::File) {
        if (options.to.isEmpty()) {
            return usageError(QStringLiteral("命令 %1 需要 --to 连接串").arg(command->name));
        }
        if (!options.server.isEmpty()) {
            return usageError(
                QStringLiteral("命令 %1 用 --to 指定服务器，不使用 --server").arg(command->name));
        }
    } else if (!options.to.isEmpty()) {
        return usageError(QStringLiteral("命令 %1 不使用 --to").arg(command->name));
    }
    try {
        // A file of the wrong kind is refused before the database is opened or a password
        // asked for.
        if (!command->suffixes.isEmpty()) {
            const QString file = options.arguments.value(0);
            // The suffix is what follows the last dot, in lower case, so "List.2.CSV" is accepted
            // as csv.
            if (!command->suffixes.contains(QFileInfo(file).suffix().toLower())) {
                QStringList kinds;
                for (const QString& suffix : command->suffixes) {
                    kinds << QLatin1Char('.') + suffix;
                }
                throw data::DbError(
                    QStringLiteral("不能使用文件 %1：命令 %2 只接受 %3 文件")
                        .arg(file, command->name, kinds.join(QStringLiteral("、"))));
            }
        }
        // File arguments mean what they meant where the tool was started.
        for (QString& argument : options.arguments) {
            // This must come before the change of folder, because absoluteFilePath() resolves
            // against the current one: started in /home/a with --dir /data, "list.csv" has to
            // become /home/a/list.csv.
            argument = QFileInfo(argument).absoluteFilePath();
        }
        if (!options.dir.isEmpty() && !QDir::setCurrent(options.dir)) {
            throw data::DbError(QStringLiteral("找不到文件夹 %1").arg(options.dir));
        }
        // What killed runs of the tool or the window left here.
        data::database::removeLeftovers();
        // Every connection to the file waits as long, the copies of backups and migrations too.
        data::Connection::setDefaultBusyTimeout(options.waitSeconds * 1000);
        // hetong.ini is read from the folder of --dir.
        QString server = options.server;
        // --server takes precedence over hetong.ini. Opens::File commands skip the setting, since
        // they read the database file even where hetong.ini selects a server.
        if (server.isEmpty() && command->opens != Opens::File && Settings::serverMode()) {
            server = Settings::databaseServer();
            if (server.isEmpty()) {
                throw data::DbError(
                    QStringLiteral("hetong.ini 设置了 "
                                   "driver=postgresql，但没有服务器连接串（[database] server=）"));
            }
        }
        // Checks both strings, including one that came from hetong.ini, before either is used to
        // connect.
        for (const QString& conninfo : {server, options.to}) {
            if (data::PgEngine::holdsPassword(conninfo)) {
                throw data::DbError(QStringLiteral(
                    "服务器连接串中不能写密码：请把密码写在 ~/.pgpass 中，或用 PGPASSFILE、"
                    "PGPASSWORD 告诉 libpq"));
            }
        }
        // Only Opens::Server commands fail here; for Opens::Database an empty string simply means
        // the file.
        if (command->opens == Opens::Server && server.isEmpty()) {
            throw data::DbError(
                QStringLiteral("命令 %1 需要服务器：请用 --server 连接串，或在 hetong.ini 中设置")
                    .arg(command->name));
        }
        data::Connection db;
        if (command->opens == Opens::Database) {
            if (server.isEmpty()) {
                data::database::openExisting(db, options.waitSeconds * 1000);
            } else {
                // The password comes from libpq's own places; a lock is waited for as long as
                // --wait says (0 would wait for ever).
                data::serverconnect::connectExisting(db, server,
                                                     qMax(1, options.waitSeconds * 1000));
            }
        }
        // Holds references to db and options, so both must outlive the call to the command at the
        // end of this block.
        Context context{db, options, server, {}};
        if (command->asUser) {
            // The login is looked up through db, so a command with asUser must also be marked
            // Opens::Database.
            data::Query scratch(&db);
            // The password is asked for only now, after the database has opened, so nobody types
            // one for a database that cannot be reached.
            const auto user = data::login::check(scratch, options.user, password());
            if (!user) {
                throw data::DbError(QString::fromUtf16(data::login::kFailed));
            }
            context.user = *user;
            // Comes after the password check, because the rights are looked up by the id that the
            // login returned, and before the command can change anything.
            data::rights::require(db, user->id, data::rights::commandNeed(command->name).value());
        }
        return command->run(context);
    } catch (const std::exception& e) {
        printLine(stderr, QString::fromUtf8(e.what()));
        return 1;
    }
}

}  // namespace hetong::cli
