#include "data/CipherPages.h"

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
#include "data/FileCopy.h"
#include "data/Sqlite.h"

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
void deriveMacKey(const QByteArray& passphrase, const unsigned char* salt, int iterations,
                  Key& mac) {
    Key key{};
    std::array<unsigned char, kSaltSize> macSalt{};
    for (int i = 0; i < kSaltSize; ++i) {
        macSalt[size_t(i)] = salt[i] ^ kMacSaltMask;
    }
    const bool ok =
        PKCS5_PBKDF2_HMAC_SHA1(passphrase.constData(), int(passphrase.size()), salt, kSaltSize,
                               iterations, kKeySize, key.data()) == 1 &&
        PKCS5_PBKDF2_HMAC_SHA1(reinterpret_cast<const char*>(key.data()), kKeySize, macSalt.data(),
                               kSaltSize, kMacKeyIterations, kKeySize, mac.data()) == 1;
    OPENSSL_cleanse(key.data(), key.size());
    if (!ok) {
        cryptoFailed();
    }
}

// Pages of the file mapped read-only: they are read straight from the page cache.
class Pages {
public:
    Pages(int fd, qint64 offset, qint64 length) {
        static const qint64 granule = ::sysconf(_SC_PAGESIZE);
        const qint64 start = offset / granule * granule;
        size_ = size_t(length + offset - start);
        void* p = ::mmap(nullptr, size_, PROT_READ, MAP_SHARED, fd, start);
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
    return outcome_;
}

void Verifier::work() {
    std::unique_ptr<PageMac> mac;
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
            }
            bad = checkRange(*mac, first, end);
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
        deriveMacKey(passphrase_, page.data(), layout_.kdfIterations, macKey_);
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

qint64 Verifier::checkRange(PageMac& mac, qint64 first, qint64 end) const {
    const Pages pages(fd_, (first - 1) * layout_.pageSize, (end - first) * layout_.pageSize);
    for (qint64 n = first; n < end; ++n) {
        if (n == lockPage_) {
            continue;
        }
        if (!mac.authentic(pages.data() + (n - first) * layout_.pageSize, layout_.pageSize,
                           quint32(n))) {
            return n;
        }
    }
    return 0;
}

}  // namespace hetong::data::cipherpages
