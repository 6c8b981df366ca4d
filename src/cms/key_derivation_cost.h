// The work that a PKCS#12 file asks of its password-based key derivations.
// The iteration counts are the file's own numbers, so a hostile file could
// ask for billions of hash rounds; reading it stops instead.
#pragma once

#include <cstdint>

#include <openssl/pkcs12.h>
#include <openssl/x509.h>

namespace ovlix {

// Key derivation rounds allowed for one file, all of its derivations (MAC,
// encrypted safes, shrouded keys) together. Common writers use 2048 or
// 10000 rounds per derivation; a few seconds of hashing is the ceiling.
inline constexpr uint64_t kMaxKeyDerivationRounds = 4'000'000;

// The rounds that decrypting with `algorithm` derives: the iteration count
// of PKCS#12 PBE and PBKDF2 parameters, N * r * p of scrypt's. Parameters
// that do not read give 0 (the decryption itself then fails).
uint64_t key_derivation_rounds(const X509_ALGOR* algorithm);

// The rounds of the file's MAC key derivation (0 without a MAC).
uint64_t mac_rounds(const PKCS12* p12);

}  // namespace ovlix
