/*
 * Reads and writes whole files for tests, builds keyed databases with a chosen set of tables, and
 * lowers the file size limit of the process for a while so that writes fail.
 */
#include "tests/support/Files.h"

#include <csignal>

#include <QFile>

#include "data/Connection.h"
#include "data/file/Database.h"

namespace hetong::test {

QByteArray readAll(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& file, const QByteArray& content) {
    QFile f(file);
    if (f.open(QIODevice::WriteOnly)) {
        f.write(content);
    }
}

void makeDatabase(const QString& file, const QString& key, const QStringList& tables,
                  int contracts) {
    // Cuts an existing file to nothing first, so the connection starts from an empty one.
    writeFile(file, QByteArray());
    data::Connection c;
    c.Params() << QStringLiteral("Database=") + file << QStringLiteral("Password=") + key;
    const QStringList names = data::database::tableNames();
    const QStringList statements = data::database::createStatements();
    // Names and statements are matched by position: the statement at i creates the table named at
    // i.
    for (int i = 0; i < names.size(); ++i) {
        if (tables.isEmpty() || tables.contains(names.at(i))) {
            c.execSQL(statements.at(i));
        }
    }
    for (int i = 0; i < contracts; ++i) {
        c.execSQL(QStringLiteral("insert into htxx(FID, biaoti, beizhu) values(1, ?, ?)"),
                  {QStringLiteral("合同%1").arg(i), QString(500, QLatin1Char('x'))});
    }
}

FileSizeLimit::FileSizeLimit(qint64 bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_;
    // Only the soft limit is lowered. A process without privileges may raise it again up to the
    // hard limit, which the destructor relies on.
    limit.rlim_cur = rlim_t(bytes);
    setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, oldHandler_);
}

}  // namespace hetong::test
