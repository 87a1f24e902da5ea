#pragma once

#include <QString>
#include <functional>

#include "data/file/FileCopy.h"

namespace hetong {

// Runs `job` on a worker thread while the windows keep painting. User input waits until the
// job is done; a job that runs longer than a second shows a progress dialog with `label`,
// fed from the job's Progress. Rethrows the job's exception on the calling thread.
void runInBackground(const QString& label, const std::function<void(data::files::Progress&)>& job);

}  // namespace hetong
