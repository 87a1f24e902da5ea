#include <malloc.h>
#include <xlsxwriter.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <stdexcept>
#include <vector>

#include "bench/Bench.h"
#include "data/Connection.h"
#include "data/WorkbookImport.h"
#include "data/file/Database.h"
#include "data/file/Sqlite.h"

namespace hetong::bench {

namespace {

constexpr int kRows = 10000;
constexpr int kMemoryRows = 100000;
constexpr int kRuns = 5;

using Party = std::array<QByteArray, 6>;

// The counterparty of a row: texts, a telephone number stored as a number, a postcode with a
// leading zero stored as text.
Party partyOf(int i) {
    return {QStringLiteral("第%1号贸易有限公司").arg(i).toUtf8(),
            QStringLiteral("联系人%1").arg(i % 997).toUtf8(),
            QByteArray::number(13800000000LL + i),
            QStringLiteral("北京市海淀区中关村大街%1号").arg(i % 300).toUtf8(),
            QStringLiteral("0%1").arg(10000 + i % 90000).toUtf8(),
            QStringLiteral("备注%1").arg(i).toUtf8()};
}

// A counterparty workbook of `rows` data rows under a heading row, as a user would save it.
void writeWorkbook(const QString& path, int rows) {
    lxw_workbook* wb = workbook_new(QFile::encodeName(path).constData());
    lxw_worksheet* ws = workbook_add_worksheet(wb, nullptr);
    const char* headings[] = {"序号", "单位名称", "负责人", "电话", "地址", "邮编", "备注"};
    for (lxw_col_t c = 0; c < 7; ++c) {
        worksheet_write_string(ws, 0, c, headings[c], nullptr);
    }
    for (int i = 1; i <= rows; ++i) {
        const Party p = partyOf(i);
        const auto r = lxw_row_t(i);
        worksheet_write_number(ws, r, 0, i, nullptr);
        worksheet_write_string(ws, r, 1, p[0].constData(), nullptr);
        worksheet_write_string(ws, r, 2, p[1].constData(), nullptr);
        worksheet_write_number(ws, r, 3, double(13800000000LL + i), nullptr);
        worksheet_write_string(ws, r, 4, p[3].constData(), nullptr);
        worksheet_write_string(ws, r, 5, p[4].constData(), nullptr);
        worksheet_write_string(ws, r, 6, p[5].constData(), nullptr);
    }
    if (workbook_close(wb) != LXW_NO_ERROR) {
        throw std::runtime_error("the workbook could not be written");
    }
}

// The same rows, already in memory, inserted through the raw engine in one transaction with
// one prepared statement.
void rawInsert(sqlite3* db, const std::vector<Party>& parties) {
    sqlite3_exec(db, "begin immediate", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO wldw (mingchen,fuzheren,dianhua,dizhi,youbian,beizhu) "
                       "VALUES (?,?,?,?,?,?)",
                       -1, &st, nullptr);
    for (const Party& p : parties) {
        for (int c = 0; c < 6; ++c) {
            sqlite3_bind_text(st, c + 1, p[size_t(c)].constData(), int(p[size_t(c)].size()),
                              SQLITE_STATIC);
        }
        if (sqlite3_step(st) != SQLITE_DONE) {
            qFatal("the raw insert failed");
        }
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    if (sqlite3_exec(db, "commit", nullptr, nullptr, nullptr) != SQLITE_OK) {
        qFatal("the raw commit failed");
    }
}

// A field of /proc/self/status in kB ("VmRSS", "VmHWM").
qint64 statusKb(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field)) {
            return line.mid(qsizetype(qstrlen(field)) + 1)
                .trimmed()
                .split(' ')
                .value(0)
                .toLongLong();
        }
    }
    return -1;
}

// The growth of the peak resident memory while the workbook is imported, in MB.
double peakGrowthMb(data::Connection& c, const QString& path) {
    // Memory freed by the earlier work goes back to the system first; kept, it would be
    // reused by the import without showing as growth.
    malloc_trim(0);
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1) {
        throw std::runtime_error("the peak memory can't be reset");
    }
    clear.close();
    const qint64 before = statusKb("VmRSS:");
    if (data::importParties(c, path) != kMemoryRows) {
        qFatal("the 100,000-row import did not import every row");
    }
    return double(statusKb("VmHWM:") - before) / 1024.0;
}

}  // namespace

Result xlsxImport10k() {
    QTemporaryDir dir;
    const QString previous = QDir::currentPath();
    QDir::setCurrent(dir.path());
    Result result{};
    {
        data::Connection c;
        data::database::openAtStart(c);
        const QString path = dir.filePath(QStringLiteral("parties.xlsx"));
        writeWorkbook(path, kRows);
        std::vector<Party> parties;
        for (int i = 1; i <= kRows; ++i) {
            parties.push_back(partyOf(i));
        }
        sqlite3* raw = openRaw("Brisol.db");
        sqlite3_exec(raw, "select count(*) from sqlite_master", nullptr, nullptr, nullptr);
        std::vector<double> ours;
        std::vector<double> base;
        // Alternating runs on an emptied table, so both see the same file and the same load.
        for (int run = 0; run < kRuns; ++run) {
            c.execSQL(QStringLiteral("delete from wldw"));
            ours.push_back(medianMs(1, [&] {
                if (data::importParties(c, path) != kRows) {
                    qFatal("the import did not import every row");
                }
            }));
            c.execSQL(QStringLiteral("delete from wldw"));
            base.push_back(medianMs(1, [&] { rawInsert(raw, parties); }));
        }
        sqlite3_close(raw);
        std::sort(ours.begin(), ours.end());
        std::sort(base.begin(), base.end());
        result.oursMs = ours[ours.size() / 2];
        result.baseMs = base[base.size() / 2];

        c.execSQL(QStringLiteral("delete from wldw"));
        const QString big = dir.filePath(QStringLiteral("parties100k.xlsx"));
        writeWorkbook(big, kMemoryRows);
        result.peakGrowthMb = peakGrowthMb(c, big);
        result.peakTargetMb = 100;
    }
    QDir::setCurrent(previous);
    return result;
}

}  // namespace hetong::bench
