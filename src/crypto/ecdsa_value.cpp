/*
 * Turns a raw r||s signature into its DER form by splitting it in the middle, so 64 bytes give two
 * 32-byte numbers.
 */
#include "crypto/ecdsa_value.h"

#include <openssl/bn.h>
#include <openssl/ec.h>

namespace ovlix::crypto {

std::optional<Bytes> ecdsa_der_from_raw(ByteView raw) {
  if (raw.empty() || raw.size() % 2 != 0) return std::nullopt;
  const int half = static_cast<int>(raw.size() / 2);
  ECDSA_SIG* sig = ECDSA_SIG_new();
  BIGNUM* r = BN_bin2bn(raw.data(), half, nullptr);
  BIGNUM* s = BN_bin2bn(raw.data() + half, half, nullptr);
  // On success ECDSA_SIG_set0 takes over r and s, so they are freed one by one only on this
  // failure path.
  if (sig == nullptr || r == nullptr || s == nullptr || ECDSA_SIG_set0(sig, r, s) != 1) {
    BN_free(r);
    BN_free(s);
    ECDSA_SIG_free(sig);
    return std::nullopt;
  }
  unsigned char* der = nullptr;
  const int length = i2d_ECDSA_SIG(sig, &der);
  ECDSA_SIG_free(sig);
  if (length <= 0) return std::nullopt;
  Bytes out(der, der + length);
  OPENSSL_free(der);
  return out;
}

}  // namespace ovlix::crypto
