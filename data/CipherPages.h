#pragma once

#include <QByteArray>
#include <QString>

namespace hetong::data::cipherpages {

// What the layout of an encrypted database file depends on, as the engine reports it.
struct Layout {
    int pageSize = 0;
    int kdfIterations = 0;
    qint64 pages = 0;  // pages in use, from the file's header
};

enum class Outcome {
    Authentic,  // every page carries the code the key gives it
    Unknown,    // page 1 doesn't: the key is not a passphrase or the file uses other settings
};

// Checks the authentication code of each of the first `layout.pages` pages of `file`, which the
// engine wrote with `passphrase` and its default cipher settings. Reads every byte and decrypts
// nothing, so it is several times faster than the engine's own check; it proves each page is
// what the key holder wrote, not that the pages form sound trees. Throws DbError naming the
// first page that fails, or when the file is shorter than its header says.
Outcome verify(const QString& file, const QByteArray& passphrase, const Layout& layout);

}  // namespace hetong::data::cipherpages
