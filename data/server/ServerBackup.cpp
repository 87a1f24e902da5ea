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
    if (!password.isEmpty()) {
        env.insert(QStringLiteral("PGPASSWORD"), password);
    }
    process.setProcessEnvironment(env);
    process.start(tool(name), arguments);
    if (!process.waitForStarted()) {
        throw DbError(QStringLiteral("无法运行 %1：%2").arg(name, process.errorString()));
    }
    process.closeWriteChannel();
    process.waitForFinished(-1);
    Output output{process.readAllStandardOutput(),
                  QString::fromUtf8(process.readAllStandardError()).trimmed()};
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        // The last lines say what went wrong.
        const QStringList lines = output.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        throw DbError(
            QStringLiteral("%1 没有成功（%2）")
                .arg(name, lines.mid(qMax(0, int(lines.size()) - 3)).join(QLatin1Char(' '))));
    }
    return output;
}

// Throws unless pg_restore reads the dump and finds the contracts' table data in it.
void checkDump(const QString& file) {
    const Output list =
        runTool(QStringLiteral("pg_restore"), {QStringLiteral("--list"), file}, QString());
    static const QRegularExpression contracts(QStringLiteral("TABLE DATA \\S+ htxx "));
    if (!contracts.match(QString::fromUtf8(list.out)).hasMatch()) {
        throw DbError(QStringLiteral("备份文件 %1 中没有合同表的数据").arg(file));
    }
}

QString escapedIdentifier(PGconn* connection, const QString& name) {
    const QByteArray utf8 = name.toUtf8();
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
        if (!plain.match(value).hasMatch()) {
            value.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
            value.replace(QLatin1Char('\''), QStringLiteral("\\'"));
            value = QLatin1Char('\'') + value + QLatin1Char('\'');
        }
        parts << key + QLatin1Char('=') + value;
    }
    PQconninfoFree(options);
    return parts.join(QLatin1Char(' '));
}

backup::Result make(const QString& conninfo, const QString& password) {
    backup::Result result;
    const QString dated = backup::datedName(Clock::now(), QString::fromLatin1(kSuffix));
    try {
        backup::makeFolder();
        files::TempFile dump(dated);
        runTool(QStringLiteral("pg_dump"),
                {QStringLiteral("--format=custom"), QStringLiteral("-Z1"),
                 QStringLiteral("--file=") + dump.path(),
                 QStringLiteral("--dbname=") + withoutPassword(conninfo)},
                password);
        checkDump(dump.path());
        dump.sync();
        dump.renameOver(dated);
    } catch (const DbError& e) {
        result.reason = e.text();
        return result;
    }
    result.ok = true;
    result.datedFile = dated;
    backup::prune(QString::fromLatin1(kSuffix));
    return result;
}

Restored restore(const QString& file, const QString& conninfo, const QString& password) {
    const QFileInfo source(file);
    if (!source.isFile()) {
        throw DbError(QStringLiteral("没有找到备份文件 %1").arg(file));
    }
    checkDump(file);
    const std::unique_ptr<PgEngine> admin = PgEngine::connect(conninfo, password);
    Restored restored;
    restored.original = text(*admin, QStringLiteral("select current_database()"));
    const QString stamp = Clock::now().toString(QStringLiteral("yyyyMMdd_HHmmss"));
    const QString suffix = QStringLiteral("_restore_") + stamp;
    restored.database =
        QString::fromUtf8(restored.original.toUtf8().left(kMaxName - int(suffix.size())))
            .remove(QChar::ReplacementCharacter) +
        suffix;
    PGconn* connection = admin->handle();
    const auto locale = admin->prepare(QStringLiteral(
        "select pg_encoding_to_char(encoding), datcollate, datctype from pg_database "
        "where datname = current_database()"));
    locale->step();
    admin->exec(QStringLiteral("create database %1 template template0 encoding %2 lc_collate %3 "
                               "lc_ctype %4")
                    .arg(escapedIdentifier(connection, restored.database),
                         escapedLiteral(connection, QString::fromUtf8(locale->bytes(0))),
                         escapedLiteral(connection, QString::fromUtf8(locale->bytes(1))),
                         escapedLiteral(connection, QString::fromUtf8(locale->bytes(2)))));
    restored.conninfo = withoutPassword(conninfo, restored.database);
    try {
        runTool(QStringLiteral("pg_restore"),
                {QStringLiteral("--exit-on-error"), QStringLiteral("--single-transaction"),
                 QStringLiteral("--dbname=") + restored.conninfo, file},
                password);
        const std::unique_ptr<PgEngine> made = PgEngine::connect(restored.conninfo, password);
        serverschema::check(*made);
        for (const char* table :
             {"hetongfenname", "\"user\"", "wldw", "htxx", "quanxian", "htfujian"}) {
            const auto count =
                made->prepare(QStringLiteral("select count(*) from %1").arg(QLatin1String(table)));
            count->step();
            restored.rows << qMakePair(QString::fromLatin1(table).remove(QLatin1Char('"')),
                                       count->int64(0));
        }
    } catch (const DbError& e) {
        try {
            admin->exec(QStringLiteral("drop database if exists %1 with (force)")
                            .arg(escapedIdentifier(admin->handle(), restored.database)));
        } catch (const DbError&) {
            // The restore's failure is the one to report.
        }
        throw DbError(QStringLiteral("恢复没有完成，新数据库已删除：%1").arg(e.text()));
    }
    return restored;
}

}  // namespace hetong::data::serverbackup
