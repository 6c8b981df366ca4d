// A quicker way through the commonest password-based encryption of modern
// PKCS#12 files: PBES2 with PBKDF2-HMAC-SHA256 and AES-CBC.
//
// OpenSSL's PBKDF2 goes through its provider interface for every one of the
// thousands of HMAC iterations, which makes loading a PKCS#12 file cost
// more than the signature itself. Here the HMAC's inner and outer hash
// states are computed once and copied per iteration, which gives the same
// key in a fraction of the time. Anything else is left to OpenSSL.
#pragma once

#include <optional>

#include <openssl/x509.h>

#include "base/bytes.h"
#include "base/result.h"

namespace ovlix {

// PBKDF2 with HMAC-SHA256 (RFC 8018).
SecretBytes pbkdf2_hmac_sha256(ByteView password, ByteView salt, uint64_t iterations, size_t length);

// Decrypts `data` when `algorithm` is PBES2 with PBKDF2-HMAC-SHA256 and an
// AES-CBC cipher; nothing when the parameters are of another kind (the
// caller then uses the general path). A decryption failure (wrong key,
// bad padding) is an error.
std::optional<Result<SecretBytes>> pbes2_sha256_aes_decrypt(const X509_ALGOR* algorithm, ByteView password,
                                                            ByteView data);

}  // namespace ovlix
