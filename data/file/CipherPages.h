#pragma once

#include <openssl/types.h>

#include <QByteArray>
#include <QString>
#include <array>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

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

class PageMac;

// What a walk of the file's trees found.
enum class Shape {
    Sound,    // every page in use belongs to exactly one tree or the free list, in order
    Unsound,  // something the engine's own check would look at more closely
    Unknown,  // the file has a layout the walk does not know: other settings, auto-vacuum
};

// Checks the authentication code of each page of a database file that the engine wrote with a
// passphrase and its default cipher settings, on worker threads, while the file is still being
// written. The page holding the engine's lock byte is never written by the engine and so is
// passed over. Reads every byte and decrypts nothing (but a page's first block, for trees()), so
// it costs a fraction of the engine's own check; it proves each page is what the key holder
// wrote, not that the pages form sound trees: trees() checks that.
class Verifier {
public:
    Verifier(const QString& file, const QByteArray& passphrase);
    // Stops the workers.
    ~Verifier();
    Verifier(const Verifier&) = delete;
    Verifier& operator=(const Verifier&) = delete;

    // Also keeps what the first four bytes of each page decrypt to, for trees(). Before start().
    void keepLinks();
    // Starts the workers for a file of this layout.
    void start(const Layout& layout);
    // The first `bytes` of the file are written and may be checked.
    void written(qint64 bytes);
    // Waits until every page is checked. Throws DbError naming the first page that fails, or
    // when fewer bytes were written than the layout holds.
    Outcome finish();
    // Once finish() found every page authentic, with keepLinks(): walks the trees whose root
    // pages are given (page 1 and those the schema names) and the free list, as the engine's
    // quick check walks them: page kinds, cells within their page and not overlapping, rowids
    // in order, equal depth, overflow chains and free list of the lengths recorded, and every
    // page used exactly once. Decrypts only the trees' pages and the free list's trunks; the
    // links of overflow pages were kept by the workers. Unknown before that, or for a file
    // whose settings the walk does not know.
    Shape trees(const std::vector<qint64>& roots);

private:
    void work();
    void checkFirstPage(std::unique_lock<std::mutex>& lock);
    // The first page in [first, end) that fails, or 0.
    qint64 checkRange(PageMac& mac, EVP_CIPHER_CTX* ecb, qint64 first, qint64 end);

    QString file_;
    int fd_ = -1;
    QByteArray passphrase_;
    Layout layout_;
    qint64 lockPage_ = 0;  // the page the engine never writes
    std::mutex mutex_;
    std::condition_variable changed_;
    qint64 writtenPages_ = 0;
    qint64 next_ = 1;  // the next page to hand out
    int busy_ = 0;     // ranges being checked
    bool keyReady_ = false;
    bool stop_ = false;
    Outcome outcome_ = Outcome::Authentic;
    qint64 firstBad_ = 0;
    QString failure_;
    std::array<unsigned char, 32> macKey_{};
    std::array<unsigned char, 32> cipherKey_{};
    bool keepLinks_ = false;
    std::vector<quint32> links_;  // by page number, while keepLinks_
    bool authentic_ = false;      // finish() found every page authentic
    std::vector<std::thread> workers_;
};

}  // namespace hetong::data::cipherpages
