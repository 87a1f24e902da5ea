#include <QDir>
#include <QEventLoop>
#include <QHash>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <numeric>
#include <random>
#include <stdexcept>
#include <vector>

#include "bench/Bench.h"
#include "data/Connection.h"
#include "data/file/Database.h"
#include "data/file/Sqlite.h"
#include "tree/TTreeUtils.h"

namespace hetong::bench {

namespace {

constexpr int kCategories = 10000;
constexpr int kMaxDepth = 6;
constexpr int kRuns = 7;

// A random tree of categories up to kMaxDepth levels deep; Ids are shuffled so that a parent's
// Id may be larger than its children's.
void fillCategories(data::Connection& conn) {
    std::mt19937 random(20240611);
    std::vector<int> depth(kCategories + 1, 0);
    std::vector<int> parent(kCategories + 1, 0);
    std::vector<int> open{0};  // nodes that may still take children
    for (int n = 1; n <= kCategories; ++n) {
        const int p = open[std::uniform_int_distribution<size_t>(0, open.size() - 1)(random)];
        parent[n] = p;
        depth[n] = depth[p] + 1;
        if (depth[n] < kMaxDepth) {
            open.push_back(n);
        }
    }
    std::vector<int> id(kCategories + 1);
    std::iota(id.begin(), id.end(), 0);
    std::shuffle(id.begin() + 1, id.end(), random);
    data::Transaction t(conn);
    conn.execSQL(QStringLiteral("delete from hetongfenname"));
    for (int n = 1; n <= kCategories; ++n) {
        conn.execSQL(QStringLiteral("insert into hetongfenname(Id, PID, CAPTION) values(?,?,?)"),
                     {id[n], id[parent[n]], QStringLiteral("分类%1").arg(id[n])});
    }
    t.commit();
}

// The same job through the raw engine: open the encrypted file, one select, and a plain tree
// in memory (children by parent, then depth first from the root).
void rawLoad(const QByteArray& file) {
    sqlite3* db = openRaw(file);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "select ID, PID, Caption from hetongfenname order by ID", -1, &st,
                       nullptr);
    struct Row {
        int id;
        int pid;
        QString caption;
    };
    std::vector<Row> rows;
    QHash<int, std::vector<int>> children;
    while (sqlite3_step(st) == SQLITE_ROW) {
        Row row{sqlite3_column_int(st, 0), sqlite3_column_int(st, 1),
                QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 2)),
                                  sqlite3_column_bytes(st, 2))};
        children[row.pid].push_back(int(rows.size()));
        rows.push_back(std::move(row));
    }
    sqlite3_finalize(st);
    sqlite3_close_v2(db);
    std::vector<int> order;
    std::vector<int> stack;
    const auto pushChildren = [&](int id) {
        const auto it = children.constFind(id);
        if (it != children.constEnd()) {
            stack.insert(stack.end(), it->rbegin(), it->rend());
        }
    };
    pushChildren(0);
    while (!stack.empty()) {
        const int r = stack.back();
        stack.pop_back();
        order.push_back(r);
        pushChildren(rows[size_t(r)].id);
    }
    if (order.size() != size_t(kCategories)) {
        throw std::runtime_error("raw tree incomplete");
    }
}

}  // namespace

// Loading 10,000 categories until the tree control holds them all, against opening the same
// encrypted file through the raw engine, one select and an in-memory tree. Both sides open
// their own keyed connection, as the background load must.
Result treeLoad10k() {
    QTemporaryDir dir;
    const QString previous = QDir::currentPath();
    QDir::setCurrent(dir.path());
    Result result{};
    {
        data::Connection conn;
        data::database::openAtStart(conn);
        fillCategories(conn);

        QTreeWidget view;
        view.show();
        tree::TTreeUtils utils(&view, &conn, QStringLiteral("hetongfenname"), QStringLiteral("ID"),
                               QStringLiteral("PID"), QStringLiteral("Caption"),
                               QStringLiteral("合同分类"));
        QEventLoop loop;
        QObject::connect(&utils, &tree::TTreeUtils::loaded, &loop, &QEventLoop::quit);
        result.oursMs = medianMs(kRuns, [&] {
            utils.FillTree();
            loop.exec();
        });
        int shown = 0;
        for (QTreeWidgetItemIterator it(&view); *it; ++it) {
            ++shown;
        }
        if (shown != kCategories + 1) {
            throw std::runtime_error("tree incomplete");
        }

        const QByteArray file = QDir(dir.path()).filePath(conn.param("Database")).toUtf8();
        result.baseMs = medianMs(kRuns, [&] { rawLoad(file); });
    }
    QDir::setCurrent(previous);
    return result;
}

}  // namespace hetong::bench
