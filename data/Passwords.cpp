/*
 * Makes and checks password hashes with libsodium: hash() produces text that isHash() recognises
 * by its prefix, and verify() uses that prefix to choose between a hash check and a plain
 * comparison.
 */
#include "data/Passwords.h"

#include <sodium.h>

#include <QByteArray>
#include <stdexcept>

namespace hetong::data::passwords {

namespace {
void ensureSodium() {
    // The static local runs sodium_init once, even with several threads; a result of 1 means it
    // was already initialised and counts as ready.
    static const bool ready = sodium_init() >= 0;
    if (!ready) {
        throw std::runtime_error("密码模块初始化失败");
    }
}
}  // namespace

QString hash(const QString& password) {
    ensureSodium();
    const QByteArray plain = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, plain.constData(), quint64(plain.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
        throw std::runtime_error("内存不足，无法生成密码摘要");
    }
    return QString::fromLatin1(out);
}

bool isHash(const QString& stored) {
    return stored.startsWith(QLatin1String("$argon2id$"));
}

bool verify(const QString& stored, const QString& typed) {
    if (!isHash(stored)) {
        return stored == typed;
    }
    ensureSodium();
    const QByteArray h = stored.toLatin1();
    const QByteArray plain = typed.toUtf8();
    return crypto_pwhash_str_verify(h.constData(), plain.constData(), quint64(plain.size())) == 0;
}

void verifyDummy(const QString& typed) {
    // Built at the first call and then reused, so later calls pay for the verification alone.
    static const QString dummy = hash(QStringLiteral("hetong-dummy"));
    verify(dummy, typed);
}

}  // namespace hetong::data::passwords
