#include "ui/Background.h"

#include <QEventLoop>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>
#include <exception>
#include <memory>

namespace hetong {

void runInBackground(const QString& label, const std::function<void(data::files::Progress&)>& job) {
    data::files::Progress progress;
    std::exception_ptr failed;
    std::unique_ptr<QThread> worker(QThread::create([&job, &progress, &failed] {
        try {
            job(progress);
        } catch (...) {
            failed = std::current_exception();
        }
    }));
    QEventLoop loop;
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);

    std::unique_ptr<QProgressDialog> dialog;
    QTimer tick;
    tick.setInterval(100);
    QObject::connect(&tick, &QTimer::timeout, &loop, [&dialog, &progress, &label] {
        if (!dialog) {
            dialog = std::make_unique<QProgressDialog>(label, QString(), 0, 0);
            dialog->setWindowModality(Qt::ApplicationModal);
            dialog->setWindowFlag(Qt::WindowCloseButtonHint, false);
            dialog->setMinimumDuration(0);
            dialog->setAutoReset(false);
            dialog->setAutoClose(false);
            dialog->show();
        }
        // In mebibytes, so a file of any size fits the dialog's int range; no total means
        // the job can't measure itself and the bar just moves.
        const int total = int(progress.total.load() >> 20);
        dialog->setMaximum(total);
        if (total > 0) {
            dialog->setValue(int(progress.done.load() >> 20));
        }
    });
    QTimer::singleShot(1000, &tick, [&tick] { tick.start(); });

    worker->start();
    // Input is held back, not dropped: a click made meanwhile arrives once the job is done.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker->wait();
    if (failed) {
        std::rethrow_exception(failed);
    }
}

}  // namespace hetong
