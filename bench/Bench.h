#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QTemporaryDir>
#include <algorithm>
#include <vector>

struct sqlite3;

namespace hetong::bench {

// One benchmark's outcome: our code against the same job done through the raw engine, both
// measured in the same run.
struct Result {
    double oursMs;
    double baseMs;  // the raw job's time; 0 when there is none to compare with
    // Growth of the peak resident memory, where a benchmark measures it (negative: not), and
    // the fixed bound it should stay under.
    double peakGrowthMb = -1;
    double peakTargetMb = -1;
    QString note = {};   // further figures, printed after the times
    bool target = true;  // whether oursMs / baseMs has a target
};

// Runs a job several times, each followed by `after` (not timed), and gives the median time in
// milliseconds.
template <typename Job, typename After = void (*)()>
double medianMs(
    int runs, Job job, After after = [] {}) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        job();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        after();
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// A job and its reference timed in turns: the medians, with each turn listed in the note.
Result fromTurns(std::vector<double> ours, std::vector<double> reference);

// Opens the encrypted file through the raw engine with the database password, as our
// connections do (one thread per handle, so without the engine's locks). Throws on failure.
sqlite3* openRaw(const QByteArray& file);

// Adds attachments of 200 to 600 KB of random bytes (scans, as in real use) to the database
// file through the raw engine until about `bytes` are written; their contracts are 1 to
// `contracts` in turn, or the row number when `contracts` is 0. Throws on failure.
void addScans(const QByteArray& file, qint64 bytes, int contracts, quint32 seed);

// 100,000 contracts in a new database of a temporary working directory, and the program's
// windows logged in on it.
class ListFixture {
public:
    ListFixture();
    ~ListFixture();

private:
    QString previous_;
    QTemporaryDir dir_;
};

Result treeLoad10k();
Result contractList100k();
Result contractSearch100k();
// Until the safety copy is synced, checked and renamed, against `cp` + `sync`; notes the time
// until the login can be used, against the same.
Result startup1g();
Result backup1g();
Result backupApi1g();
// Against the list refresh of the same rows (target: ratio ≤ 2).
Result reminders100k();
// The 应收应付 page over 100,000 contracts with 300,000 instalments and 300,000 records, against
// one raw aggregate statement of the same figures (target: ratio ≤ 2).
Result receivables100k();
// Against libxlsxwriter alone writing the same cells (target: ratio ≤ 3).
Result xlsxExport100k();
Result jpegIngest();
// Against the engine's insert of the same 200 MB file read and bound whole (target: ratio ≤ 1.3,
// memory ≤ 1.5 times the file).
Result attach200Mb();
Result strip200();
Result xlsxImport10k();
// Prints the export and the import each; the result is their sum.
Result csvRoundtrip10k();
// Server mode (HETONG_BENCH_SERVER): the list and the search against libpq stepping the same
// statement (target: ratio ≤ 1.2); saves of 8 sessions at once, with the refused and the lost.
Result contractList100kPg();
Result contractSearch100kPg();
Result concurrentSaves();
// hetong-cli migrate's work on a ~1 GB file against pg_restore of the same data (target: ratio
// ≤ 2); the server from HETONG_BENCH_SERVER.
Result migrate1g();

}  // namespace hetong::bench
