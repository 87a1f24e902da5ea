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
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "data/DbError.h"
#include "data/FileCopy.h"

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

// Key material, wiped when it goes.
struct Key {
    std::array<unsigned char, kKeySize> bytes{};
    Key() = default;
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    ~Key() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

void cryptoFailed() {
    throw DbError(QStringLiteral("无法校验数据库文件：加密库出错"));
}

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
            const unsigned char k = i < kKeySize ? key.bytes[size_t(i)] : 0;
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

// The cipher key from the passphrase, then the MAC key from it, as the engine derives them.
void deriveMacKey(const QByteArray& passphrase, const unsigned char* salt, int iterations,
                  Key& mac) {
    Key key;
    std::array<unsigned char, kSaltSize> macSalt{};
    for (int i = 0; i < kSaltSize; ++i) {
        macSalt[size_t(i)] = salt[i] ^ kMacSaltMask;
    }
    const bool ok =
        PKCS5_PBKDF2_HMAC_SHA1(passphrase.constData(), int(passphrase.size()), salt, kSaltSize,
                               iterations, kKeySize, key.bytes.data()) == 1 &&
        PKCS5_PBKDF2_HMAC_SHA1(reinterpret_cast<const char*>(key.bytes.data()), kKeySize,
                               macSalt.data(), kSaltSize, kMacKeyIterations, kKeySize,
                               mac.bytes.data()) == 1;
    if (!ok) {
        cryptoFailed();
    }
}

// The file mapped read-only; the pages are read straight from the page cache.
class Mapping {
public:
    Mapping(const QString& file, qint64 bytes) : size_(size_t(bytes)) {
        const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            throw DbError(files::describeErrno(errno));
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0 || st.st_size < bytes) {
            ::close(fd);
            throw DbError(QStringLiteral("文件不完整：比它记录的 %1 字节短").arg(bytes));
        }
        void* p = ::mmap(nullptr, size_, PROT_READ, MAP_SHARED, fd, 0);
        const int err = errno;
        ::close(fd);
        if (p == MAP_FAILED) {
            throw DbError(files::describeErrno(err));
        }
        ::madvise(p, size_, MADV_SEQUENTIAL);
        data_ = static_cast<const unsigned char*>(p);
    }
    ~Mapping() { ::munmap(const_cast<unsigned char*>(data_), size_); }
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    const unsigned char* data() const { return data_; }

private:
    size_t size_;
    const unsigned char* data_ = nullptr;
};

}  // namespace

Outcome verify(const QString& file, const QByteArray& passphrase, const Layout& layout) {
    if (passphrase.isEmpty() || layout.pageSize <= kReserve + kSaltSize ||
        layout.kdfIterations <= 0) {
        return Outcome::Unknown;
    }
    if (layout.pages <= 0 || layout.pages > std::numeric_limits<quint32>::max()) {
        throw DbError(QStringLiteral("文件记录的页数不对（%1）").arg(layout.pages));
    }
    const Mapping map(file, layout.pages * layout.pageSize);
    Key key;
    deriveMacKey(passphrase, map.data(), layout.kdfIterations, key);
    if (!PageMac(key).authentic(map.data(), layout.pageSize, 1)) {
        return Outcome::Unknown;
    }
    // Hashing is the cost: every core takes an equal run of pages.
    const qint64 workers = std::clamp<qint64>(std::thread::hardware_concurrency(), 1,
                                              std::min<qint64>(4, layout.pages));
    std::atomic<qint64> firstBad{std::numeric_limits<qint64>::max()};
    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
    for (qint64 w = 0; w < workers; ++w) {
        const qint64 from = 2 + (layout.pages - 1) * w / workers;
        const qint64 to = 2 + (layout.pages - 1) * (w + 1) / workers;
        threads.emplace_back([&, from, to] {
            try {
                PageMac mac(key);
                for (qint64 n = from; n < to; ++n) {
                    const unsigned char* page = map.data() + (n - 1) * layout.pageSize;
                    if (!mac.authentic(page, layout.pageSize, quint32(n))) {
                        qint64 seen = firstBad.load();
                        while (n < seen && !firstBad.compare_exchange_weak(seen, n)) {
                        }
                        return;
                    }
                }
            } catch (const DbError&) {
                failed = true;
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    if (failed) {
        cryptoFailed();
    }
    if (firstBad != std::numeric_limits<qint64>::max()) {
        throw DbError(QStringLiteral("第 %1 页已损坏（校验码不符）").arg(firstBad.load()));
    }
    return Outcome::Authentic;
}

}  // namespace hetong::data::cipherpages
