// The ciphers of the PDF standard security handler, applied to one string or
// stream with its object's key: RC4, and AES in CBC mode with a random
// 16-byte IV written in front and PKCS#7 padding (AES-128 for AESV2, AES-256
// for AESV3). OpenSSL does the work, in the library's own context (RC4
// comes from its legacy provider).
#pragma once

#include "base/bytes.h"
#include "base/result.h"

namespace ovlix::pdf {

enum class ObjectCipher { kRc4, kAesCbc };

// Messages: "RC4 is not available: {}", "AES is not available: {}",
// "encryption failed: {}".
Result<Bytes> encrypt_with(ObjectCipher cipher, ByteView key, ByteView data);

}  // namespace ovlix::pdf
