/*
 * Backs up a server database with pg_dump and brings a dump back with pg_restore into a new
 * database beside the original, which keeps its name and data. make() writes to a temporary file
 * and gives it the dated name once checkDump() has read it through; restore() runs the same check
 * before it connects. The new database is then created, filled, checked against the schema and
 * counted, and dropped again when filling or checking it fails. Putting it in the original's place
 * is left to the statements that swapStatements() words. Passwords reach the tools through the
 * environment, not through their arguments.
 */
#include "data/server/ServerBackup.h"

#include <libpq-fe.h>

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include "data/DbError.h"
#include "data/file/FileCopy.h"
#include "data/server/PgEngine.h"
#include "data/server/ServerSchema.h"
#include "platform/Clock.h"
#include "platform/Signals.h"

namespace hetong::data::serverbackup {

namespace {

// Identifiers are at most this many bytes on the server.
constexpr int kMaxName = 63;

QString tool(const QString& name) {
    const QString path = QStandardPaths::findExecutable(name);
    if (path.isEmpty()) {
        throw DbError(QStringLiteral("找不到 PostgreSQL 的工具 %1：请安装 PostgreSQL 客户端"
                                     "（Debian 软件包 postgresql-client）")
                          .arg(name));
    }
    return path;
}

struct Output {
    QByteArray out;
    QString err;
};

// Runs a tool of the server with the password in its environment; throws its complaint.
Output runTool(const QString& name, const QStringList& arguments, const QString& password) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Without a password the variable stays as inherited, and the tool's own libpq looks in its
    // usual places, such as ~/.pgpass.
    if (!password.isEmpty()) {
        env.insert(QStringLiteral("PGPASSWORD"), password);
    }
    process.setProcessEnvironment(env);
    // An interrupted or killed program takes the tool with it: a restore nobody checks must
    // not go on to its end.
    tieToThisProgram(process);
    process.start(tool(name), arguments);
    if (!process.waitForStarted()) {
        throw DbError(QStringLiteral("无法运行 %1：%2").arg(name, process.errorString()));
    }
    const ChildGuard guard(process.processId());
    process.closeWriteChannel();
    // -1 means no time limit: a dump or restore may take far longer than QProcess's default of 30
    // seconds.
    process.waitForFinished(-1);
    Output output{process.readAllStandardOutput(),
                  QString::fromUtf8(process.readAllStandardError()).trimmed()};
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        // The last lines say what went wrong.
        const QStringList lines = output.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // mid() starts at max(0, n - 3): of 5 lines the last 3 are kept, of 2 lines both.
        throw DbError(
            QStringLiteral("%1 没有成功（%2）")
                .arg(name, lines.mid(qMax(0, int(lines.size()) - 3)).join(QLatin1Char(' '))));
    }
    return output;
}

// Throws unless pg_restore finds the contracts' table data in the dump's table of contents and
// then reads every data block. The table of contents alone passes a dump that pg_dump left
// short: it is written first.
void checkDump(const QString& file) {
    const Output list =
        runTool(QStringLiteral("pg_restore"), {QStringLiteral("--list"), file}, QString());
    // A data entry is listed as `TABLE DATA`, schema, table, owner; the space after htxx keeps out
    // longer names that begin with it.
    static const QRegularExpression contracts(QStringLiteral("TABLE DATA \\S+ htxx "));
    if (!contracts.match(QString::fromUtf8(list.out)).hasMatch()) {
        throw DbError(QStringLiteral("备份文件 %1 中没有合同表的数据").arg(file));
    }
    try {
        // As a script into nothing: every block is read and uncompressed, nothing is kept.
        runTool(QStringLiteral("pg_restore"),
                {QStringLiteral("--file=") + QProcess::nullDevice(), file}, QString());
    } catch (const DbError& e) {
        throw DbError(QStringLiteral("备份文件 %1 不完整或已损坏：%2").arg(file, e.text()));
    }
}

bool databaseExists(PgEngine& engine, const QString& name) {
    const auto st =
        engine.prepare(QStringLiteral("select count(*) from pg_database where datname = ?"));
    st->bindValue(1, name);
    return st->step() && st->int64(0) > 0;
}

// Drops the database a failed restore made: on the session that made it, else (a server
// restarted meanwhile) on a new one. Returns why it is still there; empty when it is gone.
QString dropMade(PgEngine& admin, const QString& conninfo, const QString& password,
                 const QString& database) {
    // `if exists` lets a second try succeed when the first one dropped the database but its answer
    // was lost; `with (force)` ends sessions still connected to it.
    const QString drop =
        QStringLiteral("drop database if exists %1 with (force)").arg(quotedName(database));
    QString why;
    const auto tryOn = [&](PgEngine& engine) {
        try {
            engine.exec(drop);
            if (!databaseExists(engine, database)) {
                return true;
            }
            why = QStringLiteral("删除后仍然存在");
        } catch (const DbError& e) {
            why = e.text();
        }
        return false;
    };
    if (tryOn(admin)) {
        return {};
    }
    try {
        // `conninfo` leads to the original database; a session cannot drop the one it is connected
        // to.
        const std::unique_ptr<PgEngine> again = PgEngine::connect(conninfo, password);
        if (tryOn(*again)) {
            return {};
        }
    } catch (const DbError& e) {
        why = e.text();
    }
    return why;
}

QString escapedIdentifier(PGconn* connection, const QString& name) {
    const QByteArray utf8 = name.toUtf8();
    // The result already has its double quotes and is allocated by libpq, so it is copied and then
    // freed with PQfreemem().
    char* escaped = PQescapeIdentifier(connection, utf8.constData(), size_t(utf8.size()));
    if (!escaped) {
        throw DbError(QString::fromUtf8(PQerrorMessage(connection)).trimmed());
    }
    const QString text = QString::fromUtf8(escaped);
    PQfreemem(escaped);
    return text;
}

QString escapedLiteral(PGconn* connection, const QString& value) {
    const QByteArray utf8 = value.toUtf8();
    char* escaped = PQescapeLiteral(connection, utf8.constData(), size_t(utf8.size()));
    if (!escaped) {
        throw DbError(QString::fromUtf8(PQerrorMessage(connection)).trimmed());
    }
    const QString text = QString::fromUtf8(escaped);
    PQfreemem(escaped);
    return text;
}

QString text(PgEngine& engine, const QString& sql, int column = 0) {
    const auto st = engine.prepare(sql);
    return st->step() ? QString::fromUtf8(st->bytes(column)) : QString();
}

}  // namespace

QString quotedName(const QString& name) {
    // Doubling inner quotes keeps the name one identifier: a"b becomes "a""b". Quoting also
    // preserves capital letters.
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
           QLatin1Char('"');
}

// Rebuilds the string from libpq's parsed options, so a URI comes back as keyword=value pairs too.
// Only what the string itself sets has a value here; defaults are not filled in. A non-empty
// `dbname` replaces the database, or adds one where the string names none.
QString withoutPassword(const QString& conninfo, const QString& dbname) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.toUtf8().constData(), &error);
    if (!options) {
        PQfreemem(error);
        throw DbError(QStringLiteral("服务器连接字符串的格式不对"));
    }
    QStringList parts;
    for (const PQconninfoOption* o = options; o->keyword; ++o) {
        const QString key = QString::fromUtf8(o->keyword);
        QString value = QString::fromUtf8(o->val);
        if (key == QLatin1String("dbname") && !dbname.isEmpty()) {
            value = dbname;
        }
        if (!o->val && !(key == QLatin1String("dbname") && !dbname.isEmpty())) {
            continue;
        }
        if (key == QLatin1String("password")) {
            continue;
        }
        static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./:@+-]+$"));
        // An empty value fails the pattern too and is written as ''.
        if (!plain.match(value).hasMatch()) {
            // Backslashes come first: done second, this would double the ones put before the
            // quotes. it's becomes 'it\'s'.
            value.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
            value.replace(QLatin1Char('\''), QStringLiteral("\\'"));
            value = QLatin1Char('\'') + value + QLatin1Char('\'');
        }
        parts << key + QLatin1Char('=') + value;
    }
    PQconninfoFree(options);
    return parts.join(QLatin1Char(' '));
}

QString fittedName(const QString& base, const QString& suffix) {
    // The server cuts a name that is too long at its end, which would take off the suffix, so the
    // base is shortened instead. `_restore_` with a 15-character stamp is 24 bytes and leaves 39:
    // room for 39 ASCII letters or 13 Chinese characters of 3 bytes.
    const qsizetype room = kMaxName - suffix.toUtf8().size();
    QString kept;
    qsizetype bytes = 0;
    // Whole characters only, counted in UTF-8 as the server counts them.
    for (const char32_t c : base.toUcs4()) {
        const QString one = QString::fromUcs4(&c, 1);
        bytes += one.toUtf8().size();
        if (bytes > room) {
            break;
        }
        kept += one;
    }
    return kept + suffix;
}

QStringList swapStatements(const Restored& restored) {
    // The first rename frees the original name for the second, so the order is fixed. PostgreSQL
    // refuses to rename the database a session is connected to, so these are run from another one.
    return {QStringLiteral("ALTER DATABASE %1 RENAME TO %2;")
                .arg(quotedName(restored.original), quotedName(restored.old)),
            QStringLiteral("ALTER DATABASE %1 RENAME TO %2;")
                .arg(quotedName(restored.database), quotedName(restored.original))};
}

backup::Result make(const QString& conninfo, const QString& password) {
    backup::Result result;
    const QString suffix = QString::fromLatin1(backup::kDumpSuffix);
    const QString dated = backup::datedName(Clock::now(), suffix);
    try {
        backup::makeFolder();
        // A window in server mode has no start that would sweep them.
        backup::removeStaleTemps();
        files::TempFile dump(dated);
        runTool(QStringLiteral("pg_dump"),
                {QStringLiteral("--format=custom"), QStringLiteral("-Z1"),
                 QStringLiteral("--file=") + dump.path(),
                 QStringLiteral("--dbname=") + withoutPassword(conninfo)},
                password);
        // Check, sync, then rename: a run that fails before the rename has put nothing under the
        // dated name.
        checkDump(dump.path());
        dump.sync();
        dump.renameOver(dated);
    } catch (const DbError& e) {
        result.reason = e.text();
        return result;
    }
    result.ok = true;
    result.datedFile = dated;
    // Reached only when the new dump is in place, so a failed run does not prune older backups.
    backup::prune(suffix);
    return result;
}

Restored restore(const QString& file, const QString& conninfo, const QString& password,
                 const std::function<void(const QString&)>& created) {
    const QFileInfo source(file);
    if (!source.isFile()) {
        throw DbError(QStringLiteral("没有找到备份文件 %1").arg(file));
    }
    checkDump(file);
    const std::unique_ptr<PgEngine> admin = PgEngine::connect(conninfo, password);
    Restored restored;
    restored.original = text(*admin, QStringLiteral("select current_database()"));
    const QString stamp = Clock::now().toString(QStringLiteral("yyyyMMdd_HHmmss"));
    restored.database = fittedName(restored.original, QStringLiteral("_restore_") + stamp);
    restored.old = fittedName(restored.original, QStringLiteral("_old_") + stamp);
    PGconn* connection = admin->handle();
    const auto locale = admin->prepare(QStringLiteral(
        "select pg_encoding_to_char(encoding), datcollate, datctype from pg_database "
        "where datname = current_database()"));
    locale->step();
    // CREATE DATABASE takes no bound parameters, so the values go into the text escaped. template0
    // accepts an encoding and locale other than its own, so the original's can be used. The
    // statement cannot run inside a transaction.
    admin->exec(QStringLiteral("create database %1 template template0 encoding %2 lc_collate %3 "
                               "lc_ctype %4")
                    .arg(escapedIdentifier(connection, restored.database),
                         escapedLiteral(connection, QString::fromUtf8(locale->bytes(0))),
                         escapedLiteral(connection, QString::fromUtf8(locale->bytes(1))),
                         escapedLiteral(connection, QString::fromUtf8(locale->bytes(2)))));
    if (created) {
        created(restored.database);
    }
    restored.conninfo = withoutPassword(conninfo, restored.database);
    try {
        // One transaction that stops at the first error: a failed load does not leave some of the
        // tables filled.
        runTool(QStringLiteral("pg_restore"),
                {QStringLiteral("--exit-on-error"), QStringLiteral("--single-transaction"),
                 QStringLiteral("--dbname=") + restored.conninfo, file},
                password);
        // `admin` is still connected to the original, so the check and the counts need a session
        // in the new database. It is closed before the catch below drops that database.
        const std::unique_ptr<PgEngine> made = PgEngine::connect(restored.conninfo, password);
        serverschema::check(*made);
        for (const char* table : {"hetongfenname", "user", "wldw", "htxx", "quanxian", "htfujian",
                                  "htfujian_part", "htjihua", "htshoufu"}) {
            const QString name = QString::fromLatin1(table);
            // The payments' tables come with their first use.
            if (!made->tableExists(quotedName(name))) {
                continue;
            }
            // The quotes matter: unquoted, `user` would mean the session's user and not the table.
            const auto count =
                made->prepare(QStringLiteral("select count(*) from %1").arg(quotedName(name)));
            count->step();
            restored.rows << qMakePair(name, count->int64(0));
        }
    } catch (const DbError& e) {
        // The original was not written to, so dropping the new database undoes the restore. If
        // that fails as well, the message hands the administrator the statement to run.
        const QString kept = dropMade(*admin, conninfo, password, restored.database);
        if (kept.isEmpty()) {
            throw DbError(QStringLiteral("恢复没有完成，新数据库已删除：%1").arg(e.text()));
        }
        throw DbError(QStringLiteral("恢复没有完成：%1\n新数据库 %2 没能删除（%3），仍在服务器上："
                                     "请管理员确认后删除（DROP DATABASE %4;）")
                          .arg(e.text(), restored.database, kept, quotedName(restored.database)));
    }
    return restored;
}

}  // namespace hetong::data::serverbackup
