#include "data/file/CipherPages.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "data/DbError.h"
#include "data/file/FileCopy.h"
#include "data/file/Sqlite.h"

namespace hetong::data::cipherpages {

namespace {

// The engine's default cipher layout: the first 16 bytes of the file are the key's salt; every
// page ends in a reserve holding the 16-byte initialisation vector and a 20-byte HMAC-SHA1 of
// the encrypted data, the vector and the little-endian page number, rounded up to the 16-byte
// cipher block. The MAC key is derived from the cipher key with the salt masked by 0x3a.
constexpr int kSaltSize = 16;
constexpr int kKeySize = 32;
constexpr int kIvSize = 16;
constexpr int kMacSize = 20;
constexpr int kReserve = (kIvSize + kMacSize + 15) / 16 * 16;
constexpr int kMacKeyIterations = 2;
constexpr unsigned char kMacSaltMask = 0x3a;
constexpr int kBlock = 64;  // SHA-1's block, the size HMAC pads its key to

using Key = std::array<unsigned char, kKeySize>;

struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

void cryptoFailed() {
    throw DbError(QStringLiteral("无法校验数据库文件：加密库出错"));
}

struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

CipherCtx decryptor(const EVP_CIPHER* cipher, const Key& key) {
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), cipher, nullptr, key.data(), nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1) {
        cryptoFailed();
    }
    return ctx;
}

quint32 get4(const unsigned char* p) {
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3];
}

// The first four bytes of a page other than page 1, where a link to another page is kept:
// decrypting the first cipher block is enough.
quint32 firstWord(EVP_CIPHER_CTX* ecb, const unsigned char* page, int pageSize) {
    const unsigned char* iv = page + pageSize - kReserve;
    std::array<unsigned char, kIvSize> block{};
    int written = 0;
    if (EVP_DecryptUpdate(ecb, block.data(), &written, page, kIvSize) != 1) {
        cryptoFailed();
    }
    for (int i = 0; i < 4; ++i) {
        block[size_t(i)] ^= iv[i];
    }
    return get4(block.data());
}

}  // namespace

// HMAC-SHA1 with the padded key hashed once, so a page costs two small copies and its hash.
class PageMac {
public:
    explicit PageMac(const Key& key)
        : inner_(EVP_MD_CTX_new()), outer_(EVP_MD_CTX_new()), work_(EVP_MD_CTX_new()) {
        if (!inner_ || !outer_ || !work_) {
            cryptoFailed();
        }
        std::array<unsigned char, kBlock> in{};
        std::array<unsigned char, kBlock> out{};
        for (int i = 0; i < kBlock; ++i) {
            const unsigned char k = i < kKeySize ? key[size_t(i)] : 0;
            in[size_t(i)] = k ^ 0x36;
            out[size_t(i)] = k ^ 0x5c;
        }
        const bool ok = EVP_DigestInit_ex(inner_.get(), EVP_sha1(), nullptr) == 1 &&
                        EVP_DigestUpdate(inner_.get(), in.data(), in.size()) == 1 &&
                        EVP_DigestInit_ex(outer_.get(), EVP_sha1(), nullptr) == 1 &&
                        EVP_DigestUpdate(outer_.get(), out.data(), out.size()) == 1;
        OPENSSL_cleanse(in.data(), in.size());
        OPENSSL_cleanse(out.data(), out.size());
        if (!ok) {
            cryptoFailed();
        }
    }

    // Whether `page` (numbered from 1) of `pageSize` bytes carries its code.
    bool authentic(const unsigned char* page, int pageSize, quint32 number) {
        // Page 1's salt is outside what the code covers.
        const unsigned char* data = number == 1 ? page + kSaltSize : page;
        const int covered = (number == 1 ? pageSize - kSaltSize : pageSize) - kReserve + kIvSize;
        const unsigned char pageNo[4] = {
            static_cast<unsigned char>(number), static_cast<unsigned char>(number >> 8),
            static_cast<unsigned char>(number >> 16), static_cast<unsigned char>(number >> 24)};
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        const bool ok = EVP_MD_CTX_copy_ex(work_.get(), inner_.get()) == 1 &&
                        EVP_DigestUpdate(work_.get(), data, size_t(covered)) == 1 &&
                        EVP_DigestUpdate(work_.get(), pageNo, sizeof pageNo) == 1 &&
                        EVP_DigestFinal_ex(work_.get(), digest, &length) == 1 &&
                        EVP_MD_CTX_copy_ex(work_.get(), outer_.get()) == 1 &&
                        EVP_DigestUpdate(work_.get(), digest, length) == 1 &&
                        EVP_DigestFinal_ex(work_.get(), digest, &length) == 1;
        if (!ok) {
            cryptoFailed();
        }
        return std::memcmp(digest, data + covered, kMacSize) == 0;
    }

private:
    MdCtx inner_;
    MdCtx outer_;
    MdCtx work_;
};

namespace {

// The cipher key from the passphrase, then the MAC key from it, as the engine derives them.
void deriveKeys(const QByteArray& passphrase, const unsigned char* salt, int iterations, Key& key,
                Key& mac) {
    std::array<unsigned char, kSaltSize> macSalt{};
    for (int i = 0; i < kSaltSize; ++i) {
        macSalt[size_t(i)] = salt[i] ^ kMacSaltMask;
    }
    const bool ok =
        PKCS5_PBKDF2_HMAC_SHA1(passphrase.constData(), int(passphrase.size()), salt, kSaltSize,
                               iterations, kKeySize, key.data()) == 1 &&
        PKCS5_PBKDF2_HMAC_SHA1(reinterpret_cast<const char*>(key.data()), kKeySize, macSalt.data(),
                               kSaltSize, kMacKeyIterations, kKeySize, mac.data()) == 1;
    if (!ok) {
        cryptoFailed();
    }
}

// Pages of the file mapped read-only: they are read straight from the page cache, mapped all
// at once rather than at each first touch.
class Pages {
public:
    Pages(int fd, qint64 offset, qint64 length) {
        static const qint64 granule = ::sysconf(_SC_PAGESIZE);
        const qint64 start = offset / granule * granule;
        size_ = size_t(length + offset - start);
        void* p = ::mmap(nullptr, size_, PROT_READ, MAP_SHARED | MAP_POPULATE, fd, start);
        if (p == MAP_FAILED) {
            throw DbError(files::describeErrno(errno));
        }
        map_ = static_cast<const unsigned char*>(p);
        data_ = map_ + (offset - start);
    }
    ~Pages() { ::munmap(const_cast<unsigned char*>(map_), size_); }
    Pages(const Pages&) = delete;
    Pages& operator=(const Pages&) = delete;
    const unsigned char* data() const { return data_; }

private:
    size_t size_ = 0;
    const unsigned char* map_ = nullptr;
    const unsigned char* data_ = nullptr;
};

constexpr qint64 kRange = 4096;  // pages a worker takes at a time

// The page that holds the engine's lock byte, at 1 GiB unless the engine was built or set to
// another offset; asking the engine keeps the two in step. The engine keeps that page out of
// every tree and never writes it, so in a larger file it is all zeros.
qint64 lockPage(int pageSize) {
    constexpr qint64 kLockByte = qint64(1) << 30;
    const int set = sqlite3_test_control(SQLITE_TESTCTRL_PENDING_BYTE, 0);
    return (set > 0 ? qint64(set) : kLockByte) / pageSize + 1;
}
}  // namespace

Verifier::Verifier(const QString& file, const QByteArray& passphrase)
    : file_(file), passphrase_(passphrase) {}

Verifier::~Verifier() {
    {
        const std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    for (std::thread& t : workers_) {
        t.join();
    }
    if (fd_ >= 0) {
        ::close(fd_);
    }
    OPENSSL_cleanse(macKey_.data(), macKey_.size());
    OPENSSL_cleanse(cipherKey_.data(), cipherKey_.size());
}

void Verifier::keepLinks() {
    keepLinks_ = true;
}

void Verifier::start(const Layout& layout) {
    layout_ = layout;
    if (passphrase_.isEmpty() || layout.pageSize <= kReserve + kSaltSize ||
        layout.kdfIterations <= 0) {
        outcome_ = Outcome::Unknown;
        return;
    }
    if (layout.pages <= 0 || layout.pages > std::numeric_limits<quint32>::max()) {
        throw DbError(QStringLiteral("文件记录的页数不对（%1）").arg(layout.pages));
    }
    lockPage_ = lockPage(layout.pageSize);
    if (keepLinks_) {
        links_.assign(size_t(layout.pages) + 1, 0);
    }
    fd_ = ::open(QFile::encodeName(file_).constData(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        throw DbError(files::describeErrno(errno));
    }
    // Hashing is the cost: a worker a core.
    const unsigned cores = std::clamp(std::thread::hardware_concurrency(), 1U, 4U);
    for (unsigned i = 0; i < cores; ++i) {
        workers_.emplace_back([this] { work(); });
    }
}

void Verifier::written(qint64 bytes) {
    {
        const std::lock_guard lock(mutex_);
        if (layout_.pageSize > 0) {
            writtenPages_ = std::min(layout_.pages, bytes / layout_.pageSize);
        }
    }
    changed_.notify_all();
}

Outcome Verifier::finish() {
    std::unique_lock lock(mutex_);
    if (workers_.empty()) {
        return outcome_;
    }
    const bool whole = writtenPages_ >= layout_.pages;
    if (!whole) {
        stop_ = true;
        changed_.notify_all();
    }
    changed_.wait(lock, [this] { return busy_ == 0 && (stop_ || next_ > layout_.pages); });
    stop_ = true;
    lock.unlock();
    changed_.notify_all();
    for (std::thread& t : workers_) {
        t.join();
    }
    workers_.clear();
    if (!failure_.isEmpty()) {
        throw DbError(failure_);
    }
    if (firstBad_ > 0) {
        throw DbError(QStringLiteral("第 %1 页已损坏（校验码不符）").arg(firstBad_));
    }
    if (!whole) {
        throw DbError(QStringLiteral("文件不完整：应有 %1 页，只写了 %2 页")
                          .arg(layout_.pages)
                          .arg(writtenPages_));
    }
    authentic_ = outcome_ == Outcome::Authentic;
    return outcome_;
}

void Verifier::work() {
    std::unique_ptr<PageMac> mac;
    CipherCtx ecb;
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] {
            return stop_ || (next_ <= writtenPages_ && (next_ == 1 || keyReady_));
        });
        if (stop_) {
            return;
        }
        if (next_ == 1) {
            checkFirstPage(lock);
            continue;
        }
        const qint64 first = next_;
        const qint64 end = std::min(writtenPages_ + 1, first + kRange);
        next_ = end;
        ++busy_;
        lock.unlock();
        qint64 bad = 0;
        QString error;
        try {
            if (!mac) {
                mac = std::make_unique<PageMac>(macKey_);
                if (keepLinks_) {
                    ecb = decryptor(EVP_aes_256_ecb(), cipherKey_);
                }
            }
            bad = checkRange(*mac, ecb.get(), first, end);
        } catch (const DbError& e) {
            error = e.text();
        }
        lock.lock();
        --busy_;
        if (bad > 0 && (firstBad_ == 0 || bad < firstBad_)) {
            firstBad_ = bad;
            stop_ = true;
        }
        if (!error.isEmpty() && failure_.isEmpty()) {
            failure_ = error;
            stop_ = true;
        }
        changed_.notify_all();
    }
}

// Page 1 holds the salt the key is derived from; until it is checked nobody else starts.
void Verifier::checkFirstPage(std::unique_lock<std::mutex>& lock) {
    next_ = 2;
    ++busy_;
    lock.unlock();
    bool authentic = false;
    QString error;
    try {
        const Pages page(fd_, 0, layout_.pageSize);
        deriveKeys(passphrase_, page.data(), layout_.kdfIterations, cipherKey_, macKey_);
        authentic = PageMac(macKey_).authentic(page.data(), layout_.pageSize, 1);
    } catch (const DbError& e) {
        error = e.text();
    }
    lock.lock();
    --busy_;
    if (!error.isEmpty()) {
        failure_ = error;
        stop_ = true;
    } else if (!authentic) {
        outcome_ = Outcome::Unknown;
        stop_ = true;
    } else {
        keyReady_ = true;
    }
    changed_.notify_all();
}

qint64 Verifier::checkRange(PageMac& mac, EVP_CIPHER_CTX* ecb, qint64 first, qint64 end) {
    const Pages pages(fd_, (first - 1) * layout_.pageSize, (end - first) * layout_.pageSize);
    for (qint64 n = first; n < end; ++n) {
        if (n == lockPage_) {
            continue;
        }
        const unsigned char* page = pages.data() + (n - first) * layout_.pageSize;
        if (!mac.authentic(page, layout_.pageSize, quint32(n))) {
            return n;
        }
        if (ecb) {
            links_[size_t(n)] = firstWord(ecb, page, layout_.pageSize);
        }
    }
    return 0;
}

namespace {

constexpr unsigned kHeader = 100;  // the database header at the start of page 1
constexpr int kMaxDepth = 64;      // far deeper than any tree of 2^32 pages

unsigned get2(const unsigned char* p) {
    return unsigned(p[0]) << 8 | p[1];
}

// The walk stops at the first thing that is not as the engine writes it.
struct Fault {};

// A cell of a tree page, as the engine parses it.
struct Cell {
    qint64 key = 0;       // the rowid, in a table tree
    quint32 size = 0;     // bytes on the page, the overflow link included
    quint64 payload = 0;  // the whole payload
    quint32 local = 0;    // the part of it on the page
};

// The walk of the trees and the free list, as the engine's check walks them. Reads and
// decrypts the trees' own pages and the free list's trunks; the links of overflow pages come
// from the page check.
class Trees {
public:
    Trees(int fd, const Layout& layout, const Key& key, const std::vector<quint32>& links)
        : fd_(fd),
          pageSize_(layout.pageSize),
          pages_(layout.pages),
          cbc_(decryptor(EVP_aes_256_cbc(), key)),
          links_(links),
          used_(size_t(layout.pages) + 1),
          raw_(size_t(layout.pageSize)) {}

    Shape walk(const std::vector<qint64>& roots, qint64 lock) {
        std::vector<unsigned char> first(raw_.size());
        decrypt(1, first);
        const unsigned pageSize = get2(&first[16]) == 1 ? 65536 : get2(&first[16]);
        usable_ = unsigned(pageSize_ - kReserve);
        if (int(pageSize) != pageSize_ || first[20] != kReserve || get4(&first[52]) != 0 ||
            usable_ < 480) {
            return Shape::Unknown;  // other settings, or auto-vacuum with its pointer maps
        }
        try {
            if (lock <= pages_) {
                used_[size_t(lock)] = true;
            }
            freeList(get4(&first[32]), get4(&first[36]));
            for (const qint64 root : roots) {
                qint64 minKey = 0;
                tree(root, 0, minKey, std::numeric_limits<qint64>::max());
            }
            for (qint64 n = 1; n <= pages_; ++n) {
                if (!used_[size_t(n)]) {
                    throw Fault();
                }
            }
        } catch (const Fault&) {
            return Shape::Unsound;
        }
        return Shape::Sound;
    }

private:
    // Page n decrypted into `out` (page 1's salt stays outside).
    void decrypt(qint64 n, std::vector<unsigned char>& out) {
        const ssize_t got = ::pread(fd_, raw_.data(), raw_.size(), (n - 1) * pageSize_);
        if (got < 0) {
            throw DbError(files::describeErrno(errno));
        }
        if (got != ssize_t(raw_.size())) {
            throw Fault();
        }
        const unsigned char* iv = raw_.data() + pageSize_ - kReserve;
        const int from = n == 1 ? kSaltSize : 0;
        int written = 0;
        if (EVP_DecryptInit_ex(cbc_.get(), nullptr, nullptr, nullptr, iv) != 1 ||
            EVP_DecryptUpdate(cbc_.get(), out.data() + from, &written, raw_.data() + from,
                              pageSize_ - kReserve - from) != 1) {
            cryptoFailed();
        }
    }

    void use(qint64 n) {
        if (n < 1 || n > pages_ || used_[size_t(n)]) {
            throw Fault();
        }
        used_[size_t(n)] = true;
    }

    // Trunk pages with the leaves they list; `count` counts both, as the header does.
    void freeList(quint32 trunk, quint32 count) {
        std::vector<unsigned char> data(raw_.size());
        qint64 left = count;
        while (left-- > 0) {
            use(trunk);
            decrypt(trunk, data);
            const quint32 leaves = get4(&data[4]);
            if (leaves > usable_ / 4 - 2) {
                throw Fault();
            }
            for (quint32 i = 0; i < leaves; ++i) {
                use(get4(&data[8 + 4 * i]));
            }
            left -= leaves;
            trunk = get4(data.data());
            if (left < (trunk != 0 ? 1 : 0)) {
                throw Fault();
            }
        }
    }

    void overflow(quint32 first, quint64 count) {
        quint32 n = first;
        for (quint64 i = 0; i < count; ++i) {
            use(n);
            n = links_[n];
        }
    }

    // Reads a variable-length integer of at most nine bytes that ends before `end`.
    static const unsigned char* varint(const unsigned char* p, const unsigned char* end,
                                       quint64& value) {
        value = 0;
        for (int i = 0; i < 9; ++i, ++p) {
            if (p >= end) {
                throw Fault();
            }
            if (i == 8) {
                value = value << 8 | *p;
                return p + 1;
            }
            value = value << 7 | (*p & 0x7f);
            if (!(*p & 0x80)) {
                return p + 1;
            }
        }
        return p;
    }

    Cell parse(const std::vector<unsigned char>& data, unsigned at, bool leaf, bool table) const {
        const unsigned char* end = data.data() + usable_;
        const unsigned char* start = data.data() + at;
        Cell cell;
        const unsigned char* p = start + (leaf ? 0 : 4);
        quint64 key = 0;
        if (table && !leaf) {
            p = varint(p, end, key);
            cell.key = qint64(key);
            cell.size = quint32(p - start);
            return cell;
        }
        p = varint(p, end, cell.payload);
        if (table) {
            p = varint(p, end, key);
            cell.key = qint64(key);
        }
        if (cell.payload > 0x7fffffff) {
            throw Fault();
        }
        const quint32 header = quint32(p - start);
        const quint32 maxLocal = table ? usable_ - 35 : (usable_ - 12) * 64 / 255 - 23;
        const quint32 minLocal = (usable_ - 12) * 32 / 255 - 23;
        if (cell.payload <= maxLocal) {
            cell.local = quint32(cell.payload);
            cell.size = std::max<quint32>(header + cell.local, 4);
        } else {
            const quint32 surplus = quint32(minLocal + (cell.payload - minLocal) % (usable_ - 4));
            cell.local = surplus <= maxLocal ? surplus : minLocal;
            cell.size = header + cell.local + 4;
        }
        return cell;
    }

    // Checks the tree under page n and gives its depth (a leaf's is 1). Its rowids must not
    // pass `maxKey`; `minKey` receives the smallest.
    int tree(qint64 n, int level, qint64& minKey, qint64 maxKey) {
        if (level > kMaxDepth) {
            throw Fault();
        }
        use(n);
        std::vector<unsigned char> data(raw_.size());
        decrypt(n, data);
        const unsigned hdr = n == 1 ? kHeader : 0;
        const unsigned flag = data[hdr];
        if (flag != 2 && flag != 5 && flag != 10 && flag != 13) {
            throw Fault();
        }
        const bool leaf = flag >= 10;
        const bool table = flag == 5 || flag == 13;
        const unsigned cells = get2(&data[hdr + 3]);
        const unsigned pointers = hdr + (leaf ? 8 : 12);
        const unsigned cellFirst = pointers + 2 * cells;
        const unsigned content = get2(&data[hdr + 5]) == 0 ? 65536 : get2(&data[hdr + 5]);
        if (cellFirst > usable_ || content < cellFirst || content > usable_) {
            throw Fault();
        }
        // Byte ranges in use on the page, cells and free blocks, as (first, last).
        std::vector<std::pair<unsigned, unsigned>> ranges;
        ranges.reserve(cells + 8);
        int depth = 0;
        bool keyCanBeEqual = true;
        if (!leaf) {
            depth = tree(get4(&data[hdr + 8]), level + 1, maxKey, maxKey);
            keyCanBeEqual = false;
        }
        for (unsigned i = cells; i-- > 0;) {
            const unsigned at = get2(&data[pointers + 2 * i]);
            if (at < content || at > usable_ - 4) {
                throw Fault();
            }
            const Cell cell = parse(data, at, leaf, table);
            if (at + cell.size > usable_) {
                throw Fault();
            }
            if (table) {
                if (keyCanBeEqual ? cell.key > maxKey : cell.key >= maxKey) {
                    throw Fault();
                }
                maxKey = cell.key;
                keyCanBeEqual = false;
            }
            if (cell.payload > cell.local) {
                overflow(get4(&data[at + cell.size - 4]),
                         (cell.payload - cell.local + usable_ - 5) / (usable_ - 4));
            }
            if (!leaf && tree(get4(&data[at]), level + 1, maxKey, maxKey) != depth) {
                throw Fault();
            }
            ranges.emplace_back(at, at + cell.size - 1);
        }
        for (unsigned free = get2(&data[hdr + 1]); free > 0;) {
            if (free < cellFirst || free > usable_ - 4) {
                throw Fault();
            }
            const unsigned next = get2(&data[free]);
            const unsigned size = get2(&data[free + 2]);
            if (size < 4 || free + size > usable_ || (next > 0 && next <= free + size + 3)) {
                throw Fault();
            }
            ranges.emplace_back(free, free + size - 1);
            free = next;
        }
        // No byte is used twice, and the gaps between are the fragments the header counts.
        std::sort(ranges.begin(), ranges.end());
        unsigned previous = content - 1;
        unsigned fragments = 0;
        for (const auto& [from, to] : ranges) {
            if (from <= previous) {
                throw Fault();
            }
            fragments += from - previous - 1;
            previous = to;
        }
        fragments += usable_ - previous - 1;
        if (fragments != data[hdr + 7]) {
            throw Fault();
        }
        minKey = maxKey;
        return depth + 1;
    }

    int fd_;
    int pageSize_;
    qint64 pages_;
    unsigned usable_ = 0;
    CipherCtx cbc_;
    const std::vector<quint32>& links_;
    std::vector<bool> used_;
    std::vector<unsigned char> raw_;
};

}  // namespace

Shape Verifier::trees(const std::vector<qint64>& roots) {
    if (!authentic_ || !keepLinks_) {
        return Shape::Unknown;
    }
    return Trees(fd_, layout_, cipherKey_, links_).walk(roots, lockPage_);
}

}  // namespace hetong::data::cipherpages
