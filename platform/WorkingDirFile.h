#pragma once

#include <QIODevice>
#include <QString>
#include <QStringList>
#include <functional>

namespace hetong {

// The name under which a file kept elsewhere (such as an attachment) is written into a
// folder: the stored name without any folder part (either separator) or dot-only part, and
// never one of the `reserved` names (compared without regard to case) nor a folder already
// there: those get a numbered copy, "Brisol (1).db". An empty result becomes `fallback`.
QString safeFileName(const QString& storedName, const QStringList& reserved,
                     const QString& fallback, const QString& folder);

// Writes a file `name` inside `folder` through `write`, which fills the device and returns
// false on failure. The bytes go to a new temporary file of the folder that then takes the
// name, replacing a file or a link of that name but never what a link points to; a failed
// write leaves the folder as it was. The file gets the permissions the umask gives a new file.
// Returns false with the reason in *error.
bool replaceFileIn(const QString& folder, const QString& name,
                   const std::function<bool(QIODevice&)>& write, QString* error);

}  // namespace hetong
