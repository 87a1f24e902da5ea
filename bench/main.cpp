/*
 * Runs the benchmarks of a fixed table and prints a line of key=value results for each to stdout.
 * Names from the command line are checked against the table first, then a single loop filters,
 * runs and reports. An exception from a benchmark isn't caught here, so it ends the whole run.
 */
#include <QApplication>
#include <QStringList>
#include <cstdio>

#include "bench/Bench.h"

namespace {

struct Benchmark {
    const char* name;
    hetong::bench::Result (*run)();
    bool server = false;  // needs HETONG_BENCH_SERVER
};

const Benchmark kBenchmarks[] = {
    {"tree_10k", hetong::bench::treeLoad10k},
    {"list_100k", hetong::bench::contractList100k},
    {"search_100k", hetong::bench::contractSearch100k},
    {"startup_1g", hetong::bench::startup1g},
    {"backup_1g", hetong::bench::backup1g},
    {"backup_api_1g", hetong::bench::backupApi1g},
    {"reminders_100k", hetong::bench::reminders100k},
    {"receivables_100k", hetong::bench::receivables100k},
    {"xlsx_export_100k", hetong::bench::xlsxExport100k},
    {"jpeg_ingest", hetong::bench::jpegIngest},
    {"attach_200mb", hetong::bench::attach200Mb},
    {"strip_200", hetong::bench::strip200},
    {"xlsx_import_10k", hetong::bench::xlsxImport10k},
    {"csv_roundtrip_10k", hetong::bench::csvRoundtrip10k},
    {"list_100k_pg", hetong::bench::contractList100kPg, true},
    {"search_100k_pg", hetong::bench::contractSearch100kPg, true},
    {"concurrent_saves", hetong::bench::concurrentSaves, true},
    {"migrate_1g", hetong::bench::migrate1g, true},
};

}  // namespace

// hetong-bench [name...]: runs the named benchmarks, or all of them, and prints one line each.
int main(int argc, char** argv) {
    // QApplication picks its platform when constructed, so the default must be set before it; a
    // value already in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    const QStringList wanted = app.arguments().mid(1);
    QStringList known;
    for (const Benchmark& b : kBenchmarks) {
        known << QString::fromLatin1(b.name);
    }
    // Every name is checked before anything runs, so a typo in the last one costs no benchmark
    // time.
    for (const QString& name : wanted) {
        if (!known.contains(name)) {
            std::fprintf(stderr, "unknown benchmark: %s (known: %s)\n", qPrintable(name),
                         qPrintable(known.join(QLatin1Char(' '))));
            return 2;
        }
    }
    for (const Benchmark& b : kBenchmarks) {
        // Table order decides, not the order of the arguments, and a name given twice runs once.
        if (!wanted.isEmpty() && !wanted.contains(QString::fromLatin1(b.name))) {
            continue;
        }
        if (b.server && qEnvironmentVariableIsEmpty("HETONG_BENCH_SERVER")) {
            std::printf("%s skipped: HETONG_BENCH_SERVER is not set\n", b.name);
            continue;
        }
        const hetong::bench::Result r = b.run();
        std::printf("%s ours_ms=%.1f", b.name, r.oursMs);
        // A zero base would divide by zero; 30 ms against a base of 20 prints ratio=1.50.
        if (r.baseMs > 0) {
            std::printf(" %s=%.1f ratio=%.2f", r.target ? "base_ms" : "compare_ms", r.baseMs,
                        r.oursMs / r.baseMs);
        }
        if (r.peakGrowthMb >= 0) {
            std::printf(" peak_growth_mb=%.1f", r.peakGrowthMb);
        }
        if (r.peakTargetMb >= 0) {
            std::printf(" target_mb=%.0f", r.peakTargetMb);
        }
        if (!r.note.isEmpty()) {
            std::printf(" %s", qPrintable(r.note));
        }
        std::printf("\n");
        // Piped output is buffered, so without this finished results could be lost if a later
        // benchmark aborts.
        std::fflush(stdout);
    }
    return 0;
}
