/*
 * Encrypts one string or stream through OpenSSL. encrypt_with() chooses the algorithm from the
 * cipher and key length and, for AES, puts a random IV at the front of the output; run() then
 * appends the ciphertext behind whatever the output already holds. The output is returned only
 * after run() succeeds, so a failure never yields partial data.
 */
#include "pdf/object_cipher.h"

#include <cstdint>
#include <memory>
#include <string>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include "crypto/openssl_handles.h"
#include "crypto/openssl_support.h"

namespace ovlix::pdf {
namespace {

using crypto::CipherCtxPtr;
using crypto::CipherPtr;

constexpr size_t kAesBlock = 16;

const char* algorithm_name(ObjectCipher cipher, size_t key_size) {
  if (cipher == ObjectCipher::kRc4) return "RC4";
  return key_size == 32 ? "AES-256-CBC" : "AES-128-CBC";
}

// Runs the whole of `data` through the cipher; `out` already holds the IV
// when there is one.
Result<void> run(EVP_CIPHER* algorithm, ByteView key, const uint8_t* iv, ByteView data, Bytes& out) {
  CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
  // RC4 keys vary in length (5 to 16 bytes): the length is set before the key.
  bool ok = ctx != nullptr && EVP_EncryptInit_ex2(ctx.get(), algorithm, nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_set_key_length(ctx.get(), static_cast<int>(key.size())) == 1 &&
            EVP_EncryptInit_ex2(ctx.get(), nullptr, key.data(), iv, nullptr) == 1;
  // The spare block is room for padding, then trimmed. With AES, 20 bytes of data after a 16-byte
  // IV grow the buffer to 52; 32 bytes of ciphertext are written and the final size is 48.
  const size_t start = out.size();
  out.resize(start + data.size() + kAesBlock);
  int written = 0, last = 0;
  ok = ok && EVP_EncryptUpdate(ctx.get(), out.data() + start, &written, data.data(),
                               static_cast<int>(data.size())) == 1;
  ok = ok && EVP_EncryptFinal_ex(ctx.get(), out.data() + start + written, &last) == 1;
  if (!ok) return make_error("encryption failed: " + crypto::take_openssl_error("cipher error"));
  out.resize(start + static_cast<size_t>(written + last));
  return {};
}

}  // namespace

Result<Bytes> encrypt_with(ObjectCipher cipher, ByteView key, ByteView data) {
  // OpenSSL takes and reports lengths as int; leaving one block free keeps the padded length
  // within that range too.
  if (data.size() > static_cast<size_t>(INT32_MAX) - kAesBlock) {
    return make_error("encryption failed: the data is too large");
  }
  OSSL_LIB_CTX* context = crypto::library_context();
  // Must come before the fetch, which looks RC4 up among the loaded algorithms.
  if (cipher == ObjectCipher::kRc4) crypto::load_legacy_algorithms();
  CipherPtr algorithm(EVP_CIPHER_fetch(context, algorithm_name(cipher, key.size()), nullptr));
  if (!algorithm) {
    const std::string reason = crypto::take_openssl_error("unsupported");
    return make_error(std::string(cipher == ObjectCipher::kRc4 ? "RC4" : "AES") + " is not available: " + reason);
  }
  Bytes out;
  // RC4 is a stream cipher: no IV, no padding, and output as long as the data.
  if (cipher == ObjectCipher::kRc4) {
    OVLIX_TRY(run(algorithm.get(), key, nullptr, data, out));
    return out;
  }
  if (key.size() != 16 && key.size() != 32) return make_error("encryption failed: bad AES key length");
  out.resize(kAesBlock);
  if (RAND_bytes_ex(context, out.data(), kAesBlock, 0) != 1) {
    return make_error("encryption failed: " + crypto::take_openssl_error("no random bytes"));
  }
  const Bytes iv = out;
  OVLIX_TRY(run(algorithm.get(), key, iv.data(), data, out));
  return out;
}

}  // namespace ovlix::pdf
