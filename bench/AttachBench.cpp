#include <turbojpeg.h>

#include <malloc.h>
#include <time.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "app/WindowSet.h"
#include "bench/Bench.h"
#include "data/Connection.h"
#include "data/Tshuju.h"
#include "data/file/Database.h"
#include "data/file/Sqlite.h"
#include "media/Jpeg.h"
#include "platform/FileIcons.h"
#include "platform/Settings.h"
#include "ui/Forms.h"
#include "ui/Tlogin.h"
#include "ui/Tmain.h"

namespace hetong::bench {

namespace {

// Kilobytes of a line of /proc/self/status ("VmRSS", "VmHWM").
qint64 statusKb(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(prefix)) {
            return line.mid(prefix.size()).trimmed().split(' ').first().toLongLong();
        }
    }
    return 0;
}

// How far the resident memory rose above its level at the start while the job ran, in MB.
template <typename Job>
double peakGrowthMb(Job job) {
    // Large blocks straight from the system and freed memory handed back, so that the
    // allocator's reserve neither hides nor inflates what the job takes.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024);
    malloc_trim(0);
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) {
        clear.write("5");  // resets the high-water mark
        clear.close();
    }
    const qint64 before = statusKb("VmRSS");
    job();
    return double(statusKb("VmHWM") - before) / 1024.0;
}

// The processor time the calling thread has used, in milliseconds.
double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// A working directory with a new database and the data centre on it.
class Workspace {
public:
    Workspace() : previous_(QDir::currentPath()) {
        QDir::setCurrent(dir_.path());
        data::database::openAtStart(connection_);
        shuju_ = std::make_unique<data::Tshuju>(&connection_);
    }
    ~Workspace() {
        shuju_.reset();
        connection_.close();
        QDir::setCurrent(previous_);
    }
    data::Tshuju& shuju() { return *shuju_; }
    QString file(const QString& name) const { return dir_.filePath(name); }

private:
    QString previous_;
    QTemporaryDir dir_;
    data::Connection connection_;
    std::unique_ptr<data::Tshuju> shuju_;
};

// A 4000 x 3000 photo-like picture: soft shapes with sensor-like noise, as a camera gives.
QByteArray cameraPhoto() {
    QImage image(4000, 3000, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, 0, 3000);
    sky.setColorAt(0, QColor(90, 140, 210));
    sky.setColorAt(1, QColor(200, 180, 140));
    p.fillRect(image.rect(), sky);
    QRandomGenerator random(7);
    for (int i = 0; i < 400; ++i) {
        p.setBrush(QColor::fromHsv(int(random.bounded(360)), 120, 180));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(random.bounded(4000.0), random.bounded(3000.0)),
                      random.bounded(300.0), random.bounded(200.0));
    }
    p.end();
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int n = int(random.bounded(17)) - 8;
            const QRgb c = line[x];
            line[x] = qRgb(qBound(0, qRed(c) + n, 255), qBound(0, qGreen(c) + n, 255),
                           qBound(0, qBlue(c) + n, 255));
        }
    }
    return media::encodeJpeg(image, 92);
}

// The same picture work done straight on the TurboJPEG API: decode at half scale, draw to
// 1000 x 800 and 100 x 80, encode at 90 and 40.
void directJob(const QString& path) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    const QByteArray bytes = file.readAll();
    tjhandle d = tjInitDecompress();
    QImage half(2000, 1500, QImage::Format_RGB32);
    tjDecompress2(d, reinterpret_cast<const uchar*>(bytes.constData()),
                  static_cast<unsigned long>(bytes.size()), half.bits(), 2000,
                  int(half.bytesPerLine()), 1500, TJPF_BGRX, 0);
    tjDestroy(d);
    const QImage full = half.scaled(1000, 800, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QImage small = full.scaled(100, 80, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    tjhandle c = tjInitCompress();
    for (const auto& [image, quality] : {std::pair{&full, 90}, std::pair{&small, 40}}) {
        unsigned char* out = nullptr;
        unsigned long length = 0;
        tjCompress2(c, image->constBits(), image->width(), int(image->bytesPerLine()),
                    image->height(), TJPF_BGRX, &out, &length, TJSAMP_420, quality, 0);
        tjFree(out);
    }
    tjDestroy(c);
}

// ImageMagick's full decode and resize of the same photo, for reference; negative without it.
double imageMagickMs(const QString& path, const QString& out) {
    const QString convert = QStandardPaths::findExecutable(QStringLiteral("convert"));
    if (convert.isEmpty()) {
        return -1;
    }
    return medianMs(3, [&] {
        QProcess::execute(convert, {path, QStringLiteral("-resize"), QStringLiteral("1000x800!"),
                                    QStringLiteral("-quality"), QStringLiteral("90"), out});
    });
}

}  // namespace

Result jpegIngest() {
    Workspace w;
    const QString path = w.file(QStringLiteral("photo.jpg"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(cameraPhoto());
    file.close();
    const auto ingest = [&w, &path] {
        if (!w.shuju().LoadFileToDB(path, QStringLiteral("1000"), QStringLiteral("800"), 1)) {
            qFatal("the photo was not stored");
        }
    };
    ingest();  // warms the connection's key and the file cache
    // Taken in turns, so that a busy moment of the machine falls on both alike.
    std::vector<double> oursTimes;
    std::vector<double> directTimes;
    for (int i = 0; i < 9; ++i) {
        oursTimes.push_back(medianMs(1, ingest));
        directTimes.push_back(medianMs(1, [&path] { directJob(path); }));
    }
    std::sort(oursTimes.begin(), oursTimes.end());
    std::sort(directTimes.begin(), directTimes.end());
    const double ours = oursTimes[4];
    const double direct = directTimes[4];
    // The row's insert alone (commit included), to see what the disk adds to ours.
    const QByteArray content(150 * 1024, 'x');
    const double insertMs = medianMs(9, [&w, &content] {
        w.shuju().FDConnection()->execSQL(
            QStringLiteral("insert into htfujian (htxxID, filename, leixing, pic, fujian) "
                           "values (1, 'a.jpg', 'jpg', ?, ?)"),
            {content.left(3000), content});
    });
    const double oursMb = peakGrowthMb(ingest);
    const double directMb = peakGrowthMb([&path] { directJob(path); });
    const double magick = imageMagickMs(path, w.file(QStringLiteral("magick.jpg")));
    QString note = QStringLiteral("insert_ms=%1 peak_mb=%2 direct_peak_mb=%3")
                       .arg(insertMs, 0, 'f', 1)
                       .arg(oursMb, 0, 'f', 1)
                       .arg(directMb, 0, 'f', 1);
    if (magick >= 0) {
        note += QStringLiteral(" imagemagick_ms=%1").arg(magick, 0, 'f', 1);
    }
    return {ours, direct, -1, -1, note};
}

Result attach200Mb() {
    Workspace w;
    constexpr qint64 kSize = qint64(200) << 20;
    const QString path = w.file(QStringLiteral("scan.tif"));
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        QByteArray block(1 << 20, Qt::Uninitialized);
        QRandomGenerator random(3);
        random.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
        for (qint64 done = 0; done < kSize; done += block.size()) {
            file.write(block);
        }
    }
    const auto store = [&w, &path] {
        if (!w.shuju().LoadFileToDB(path, QString(), QString(), 1)) {
            qFatal("the file was not stored");
        }
    };
    const double growth = peakGrowthMb(store);
    // The engine's own insert of the same file, read whole into memory and bound whole, in a
    // transaction of its own, through a raw connection to the same file: ours reads the file
    // too. The reads are timed on their own as well.
    const QByteArray icon = fileTypeIcon(QStringLiteral("scan.tif"));
    sqlite3* raw = openRaw(QByteArrayLiteral("Brisol.db"));
    std::vector<double> readTimes;
    const auto rawInsert = [raw, &path, &icon, &readTimes] {
        QElapsedTimer reading;
        reading.start();
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        const QByteArray bytes = file.readAll();
        readTimes.push_back(double(reading.nsecsElapsed()) / 1e6);
        sqlite3_exec(raw, "begin", nullptr, nullptr, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(raw,
                           "insert into htfujian (htxxID, filename, leixing, pic, fujian) "
                           "values (1, 'scan.tif', 'tif', ?, ?)",
                           -1, &st, nullptr);
        sqlite3_bind_blob(st, 1, icon.constData(), int(icon.size()), SQLITE_STATIC);
        sqlite3_bind_blob64(st, 2, bytes.constData(), sqlite3_uint64(bytes.size()), SQLITE_STATIC);
        if (sqlite3_step(st) != SQLITE_DONE) {
            qFatal("the engine did not store the bytes: %s", sqlite3_errmsg(raw));
        }
        sqlite3_finalize(st);
        sqlite3_exec(raw, "commit", nullptr, nullptr, nullptr);
    };
    // Taken in turns, so that a busy moment of the machine falls on both alike. The processor
    // time of the thread is kept too: on a machine shared with other work it varies less.
    std::vector<double> oursTimes;
    std::vector<double> rawTimes;
    std::vector<double> oursCpu;
    std::vector<double> rawCpu;
    for (int i = 0; i < 5; ++i) {
        double cpu = threadCpuMs();
        oursTimes.push_back(medianMs(1, store));
        oursCpu.push_back(threadCpuMs() - cpu);
        cpu = threadCpuMs();
        rawTimes.push_back(medianMs(1, rawInsert));
        rawCpu.push_back(threadCpuMs() - cpu);
    }
    sqlite3_close_v2(raw);
    for (auto* times : {&oursTimes, &rawTimes, &oursCpu, &rawCpu, &readTimes}) {
        std::sort(times->begin(), times->end());
    }
    const QString copy = w.file(QStringLiteral("copy.tif"));
    // A copy that reaches the disk, as the stored attachment does at its commit.
    const double copyMs = medianMs(3, [&] {
        QFile::remove(copy);
        QFile::copy(path, copy);
        QFile written(copy);
        written.open(QIODevice::ReadWrite);
        ::fsync(written.handle());
    });
    // The targets: within 1.3 times the engine's insert, in no more than one and a half times
    // the file's size.
    return {oursTimes[2], rawTimes[2], growth, 300,
            QStringLiteral("file_mb=200 growth_per_file_size=%1 ours_range_ms=%2-%3 "
                           "raw_range_ms=%4-%5 raw_read_ms=%6 ours_cpu_ms=%7 raw_cpu_ms=%8 "
                           "cpu_ratio=%9 copy_ms=%10")
                .arg(growth / 200.0, 0, 'f', 2)
                .arg(oursTimes.front(), 0, 'f', 0)
                .arg(oursTimes.back(), 0, 'f', 0)
                .arg(rawTimes.front(), 0, 'f', 0)
                .arg(rawTimes.back(), 0, 'f', 0)
                .arg(readTimes[2], 0, 'f', 0)
                .arg(oursCpu[2], 0, 'f', 0)
                .arg(rawCpu[2], 0, 'f', 0)
                .arg(oursCpu[2] / rawCpu[2], 0, 'f', 2)
                .arg(copyMs, 0, 'f', 0)};
}

Result strip200() {
    const QString previous = QDir::currentPath();
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    {
        data::Connection c;
        data::database::openAtStart(c);
        c.execSQL(QStringLiteral(
            "insert into htxx (FID, hetongID, biaoti, leixin) values (1, 'HT-1', '合同', 0)"));
        QImage small(100, 80, QImage::Format_RGB32);
        small.fill(QColor(120, 160, 200));
        const QByteArray thumbnail = media::encodeJpeg(small, 40);
        const QByteArray icon = fileTypeIcon(QStringLiteral("a.pdf"));
        data::Transaction t(c);
        for (int i = 0; i < 200; ++i) {
            const bool picture = i % 2 == 0;
            c.execSQL(QStringLiteral("insert into htfujian (htxxID, filename, leixing, pic, "
                                     "fujian) values (1, ?, ?, ?, zeroblob(200000))"),
                      {QStringLiteral("附件%1.%2").arg(i).arg(picture ? "jpg" : "pdf"),
                       picture ? QStringLiteral("jpg") : QStringLiteral("pdf"),
                       picture ? thumbnail : icon});
        }
        t.commit();
    }
    createWindowSet();
    login->FormShow();
    login->Edit2->setText(Settings::firstPassword());
    login->Panel1Click();
    QCoreApplication::processEvents();
    const double ours = medianMs(7, [] {
        main->xianshi(QStringLiteral("1"));
        // The controls of the previous strip are freed here, as part of the rebuild.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (main->ImageM.size() != 200) {
            qFatal("the strip is not full");
        }
    });
    destroyWindowSet();
    QDir::setCurrent(previous);
    return {ours, 0, -1, -1, QString(), false};
}

}  // namespace hetong::bench
