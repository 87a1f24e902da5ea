#pragma once

#include <QString>

namespace hetong::data {

// Stored passwords are Argon2id hashes in libsodium's string form. A stored value that is not
// such a hash is a plain password from an older file; it is compared exactly and replaced by
// its hash at the next successful login.
namespace passwords {

QString hash(const QString& password);
bool isHash(const QString& stored);
// True when the typed password matches the stored value (hash or legacy plain text).
// A NULL column never matches: callers check for it before calling.
bool verify(const QString& stored, const QString& typed);
// Spends the time of one verification, so an unknown user name fails as slowly as a wrong
// password.
void verifyDummy(const QString& typed);

}  // namespace passwords
}  // namespace hetong::data
