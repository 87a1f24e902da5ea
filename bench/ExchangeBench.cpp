#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <cstdio>
#include <vector>

#include "bench/Bench.h"
#include "data/Connection.h"
#include "data/ListExchange.h"
#include "data/Query.h"
#include "data/Tshuju.h"
#include "data/file/Database.h"
#include "data/file/Sqlite.h"
#include "data/file/SqliteEngine.h"
#include "exchange/ListFile.h"

namespace hetong::bench {

namespace {

constexpr int kParties = 10000;
constexpr int kRuns = 7;

const QStringList kNames = {QStringLiteral("澄屿贸易有限公司"), QStringLiteral("东方建材厂"),
                            QStringLiteral("华北物流集团"),     QStringLiteral("青松科技有限公司"),
                            QStringLiteral("南湖家具城"),       QStringLiteral("远帆广告公司")};

// 10,000 counterparties; some values need quotes in the file (commas, line breaks).
std::vector<QVariantList> makeParties() {
    QRandomGenerator random(7);
    std::vector<QVariantList> rows;
    rows.reserve(kParties);
    for (int i = 0; i < kParties; ++i) {
        const QString name = kNames.at(random.bounded(int(kNames.size())));
        rows.push_back(
            {QStringLiteral("%1 %2分公司").arg(name).arg(i), QStringLiteral("张三"),
             QStringLiteral("0%1").arg(random.bounded(100000000, 999999999)),
             QStringLiteral("北京市东城区东直门南大街%1号,%2室")
                 .arg(random.bounded(1, 300))
                 .arg(random.bounded(100, 999)),
             QStringLiteral("%1").arg(random.bounded(100000, 999999)),
             i % 10 == 0 ? QVariant() : QVariant(QStringLiteral("长期合作\r\n按月结算"))});
    }
    return rows;
}

const char kInsert[] =
    "insert into wldw(mingchen,fuzheren,dianhua,dizhi,youbian,beizhu) values(?,?,?,?,?,?)";

// Whether a value must be quoted in the file: it holds a comma, a quote or a line break, or
// starts or ends with a blank (the file's rule; all of these are ASCII, so UTF-8 is searched).
bool needsQuotes(const char* text, int size) {
    if (size == 0) {
        return false;
    }
    const auto blank = [](char c) { return c >= 1 && c <= 32; };
    if (blank(text[0]) || blank(text[size - 1])) {
        return true;
    }
    for (int i = 0; i < size; ++i) {
        if (text[i] == ',' || text[i] == '"' || text[i] == '\r' || text[i] == '\n') {
            return true;
        }
    }
    return false;
}

// The raw export: step the export statement, every value as the engine's text, quoted where
// the file needs it, followed by a comma (NULL as nothing), each line ended by CR LF, the text
// put into the legacy code page in one call (the file must be in it) and the bytes written.
void rawExport(sqlite3* db, const QString& file) {
    const QByteArray sql = data::lists::partyExportSql().toUtf8();
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &st, nullptr);
    QByteArray out = "mingchen,fuzheren,dianhua,dizhi,youbian,beizhu,\r\n";
    while (sqlite3_step(st) == SQLITE_ROW) {
        for (int c = 0; c < 6; ++c) {
            const char* text = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
            const int size = sqlite3_column_bytes(st, c);
            if (!needsQuotes(text, size)) {
                out.append(text, size);
            } else {
                out.append('"');
                for (int i = 0; i < size; ++i) {
                    if (text[i] == '"') {
                        out.append('"');
                    }
                    out.append(text[i]);
                }
                out.append('"');
            }
            out.append(',');
        }
        out.append("\r\n");
    }
    sqlite3_finalize(st);
    QStringEncoder encoder("GBK");
    const QByteArray bytes = encoder.encode(QString::fromUtf8(out));
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
        qFatal("the raw export could not write");
    }
}

// The raw import: the file read, decoded from the code page to UTF-8 in one call, split at
// commas and line ends outside quotes (quoted values unquoted), the header skipped, and each
// line's values inserted as texts in one transaction through one prepared statement.
int rawImport(sqlite3* db, const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        qFatal("the raw import could not read");
    }
    QStringDecoder decoder("GBK");
    const QByteArray text = QString(decoder.decode(f.readAll())).toUtf8();
    sqlite3_exec(db, "begin immediate", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, kInsert, -1, &st, nullptr);
    const char* p = text.constData();
    const char* const end = p + text.size();
    QByteArray unquoted;
    int values = 0;
    int rows = 0;
    bool header = true;
    const auto endLine = [&] {
        if (!header && values > 0) {
            if (sqlite3_step(st) != SQLITE_DONE) {
                qFatal("the raw insert failed");
            }
            sqlite3_reset(st);
            ++rows;
        }
        header = false;
        values = 0;
    };
    while (p < end) {
        if (*p == '\r' || *p == '\n') {
            p += (*p == '\r' && p + 1 < end && p[1] == '\n') ? 2 : 1;
            endLine();
            continue;
        }
        const char* value = p;
        qsizetype size = 0;
        if (*p == '"') {
            unquoted.clear();
            for (++p; p < end; ++p) {
                if (*p == '"') {
                    if (p + 1 < end && p[1] == '"') {
                        ++p;
                    } else {
                        ++p;
                        break;
                    }
                }
                unquoted.append(*p);
            }
            value = unquoted.constData();
            size = unquoted.size();
        } else {
            while (p < end && *p != ',' && *p != '\r' && *p != '\n') {
                ++p;
            }
            size = p - value;
        }
        // Every value is followed by a comma; the line's last comma ends the values.
        if (p < end && *p == ',') {
            ++p;
        }
        if (!header && values < 6) {
            sqlite3_bind_text(st, values + 1, value, int(size),
                              value == unquoted.constData() ? SQLITE_TRANSIENT : SQLITE_STATIC);
        }
        ++values;
    }
    endLine();
    sqlite3_finalize(st);
    sqlite3_exec(db, "commit", nullptr, nullptr, nullptr);
    return rows;
}

}  // namespace

Result csvRoundtrip10k() {
    QTemporaryDir dir;
    const QString previous = QDir::currentPath();
    QDir::setCurrent(dir.path());
    data::Connection c;
    data::database::openAtStart(c);
    const std::vector<QVariantList> parties = makeParties();
    {
        data::Transaction t(c);
        data::SqliteStatement insert(data::fileHandle(c), QString::fromLatin1(kInsert));
        for (const QVariantList& row : parties) {
            insert.reset();
            insert.bind(row);
            insert.run();
        }
        t.commit();
    }
    data::Tshuju shuju(&c);
    const QString ours = dir.filePath(QStringLiteral("ours.csv"));
    const QString raw = dir.filePath(QStringLiteral("raw.csv"));
    // After each import, untimed: the imported rows must equal the exported ones, the NULLs
    // read back as empty texts; then they go.
    const auto checkAndDrop = [&c] {
        data::Query same(&c);
        same.setSQL(QStringLiteral(
            "select count(*) from wldw a join wldw b on b.Id = a.Id + (select min(Id) - 1 "
            "from wldw where Id > :n) where a.Id <= :n and a.mingchen = b.mingchen and a.fuzheren "
            "= b.fuzheren and a.dianhua = b.dianhua and "
            "a.dizhi = b.dizhi and a.youbian = b.youbian and coalesce(a.beizhu, '') = b.beizhu"));
        same.setParam(QStringLiteral("n"), kParties);
        same.open();
        if (same.integer(0, 0) != kParties) {
            qFatal("an import did not give back the exported rows");
        }
        c.execSQL(QStringLiteral("delete from wldw where Id > ?"), {kParties});
    };

    // Export: what the command does after its dialog.
    const double oursExport = medianMs(kRuns, [&] {
        shuju.FDQuery1->close();
        shuju.FDQuery1->setSQL(data::lists::partyExportSql());
        shuju.FDQuery1->open();
        if (!shuju.Query2CSV(shuju.FDQuery1, ours).isEmpty()) {
            qFatal("the export found characters outside the code page");
        }
    });
    sqlite3* db = openRaw("Brisol.db");
    sqlite3_exec(db, "select count(*) from sqlite_master", nullptr, nullptr, nullptr);
    const double rawExportMs = medianMs(kRuns, [&] { rawExport(db, raw); });
    if (exchange::readFile(raw) != exchange::readFile(ours)) {
        qFatal("the raw export wrote another file than ours");
    }

    // Import: each side reads back the file it wrote.
    const double oursImport = medianMs(
        kRuns,
        [&] {
            if (shuju.SaveToDB(shuju.FDQuery1, ours) != kParties) {
                qFatal("the import did not add every row");
            }
        },
        checkAndDrop);
    const double rawImportMs = medianMs(
        kRuns,
        [&] {
            if (rawImport(db, raw) != kParties) {
                qFatal("the raw import did not add every row");
            }
        },
        checkAndDrop);
    sqlite3_close(db);
    c.close();
    QDir::setCurrent(previous);

    std::printf("csv_roundtrip_10k export ours_ms=%.1f raw_ms=%.1f ratio=%.2f (target <= 2)\n",
                oursExport, rawExportMs, oursExport / rawExportMs);
    std::printf("csv_roundtrip_10k import ours_ms=%.1f raw_ms=%.1f ratio=%.2f (target <= 2)\n",
                oursImport, rawImportMs, oursImport / rawImportMs);
    return {oursExport + oursImport, rawExportMs + rawImportMs};
}

}  // namespace hetong::bench
