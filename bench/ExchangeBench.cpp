#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <cstdio>
#include <vector>

#include "bench/Bench.h"
#include "data/Connection.h"
#include "data/Database.h"
#include "data/ListExchange.h"
#include "data/Query.h"
#include "data/Sqlite.h"
#include "data/Statement.h"
#include "data/Tshuju.h"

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

// The raw export: step the export statement, every value as the engine's text followed by a
// comma, each line ended by CR LF, the text put into the legacy code page in one call (the
// file must be in it) and the bytes written to the file.
void rawExport(sqlite3* db, const QString& file) {
    const QByteArray sql = data::lists::partyExportSql().toUtf8();
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &st, nullptr);
    QByteArray out = "mingchen,fuzheren,dianhua,dizhi,youbian,beizhu,\r\n";
    while (sqlite3_step(st) == SQLITE_ROW) {
        for (int c = 0; c < 6; ++c) {
            out.append(reinterpret_cast<const char*>(sqlite3_column_text(st, c)),
                       sqlite3_column_bytes(st, c));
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

// The raw import: the same rows, already in memory as UTF-8, inserted in one transaction
// through one prepared statement.
void rawImport(sqlite3* db, const std::vector<std::vector<QByteArray>>& rows) {
    sqlite3_exec(db, "begin immediate", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, kInsert, -1, &st, nullptr);
    for (const auto& row : rows) {
        sqlite3_reset(st);
        for (int c = 0; c < int(row.size()); ++c) {
            sqlite3_bind_text(st, c + 1, row[size_t(c)].constData(), int(row[size_t(c)].size()),
                              SQLITE_STATIC);
        }
        if (sqlite3_step(st) != SQLITE_DONE) {
            qFatal("the raw insert failed");
        }
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "commit", nullptr, nullptr, nullptr);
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
        data::Statement insert(c.handle(), QString::fromLatin1(kInsert));
        for (const QVariantList& row : parties) {
            insert.reset();
            insert.bind(row);
            insert.run();
        }
        t.commit();
    }
    std::vector<std::vector<QByteArray>> utf8;
    for (const QVariantList& row : parties) {
        std::vector<QByteArray> values;
        for (const QVariant& v : row) {
            values.push_back(v.toString().toUtf8());
        }
        utf8.push_back(values);
    }
    data::Tshuju shuju(&c);
    const QString ours = dir.filePath(QStringLiteral("ours.csv"));
    const QString raw = dir.filePath(QStringLiteral("raw.csv"));
    const auto dropImported = [&c] {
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

    const double oursImport = medianMs(
        kRuns,
        [&] {
            if (shuju.SaveToDB(shuju.FDQuery1, ours) != kParties) {
                qFatal("the import did not add every row");
            }
        },
        dropImported);
    const double rawImportMs = medianMs(
        kRuns, [&] { rawImport(db, utf8); }, dropImported);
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
