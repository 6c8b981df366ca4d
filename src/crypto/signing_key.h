// Private keys of every supported type and the signatures they make.
//
// Supported: RSA (signing with PKCS#1 v1.5, as always), RSA-PSS keys (the
// key's algorithm is id-RSASSA-PSS; signing with PSS, MGF1 and a salt as
// long as the digest) and ECDSA on P-256, P-384 and P-521.
#pragma once

#include "base/bytes.h"
#include "base/result.h"
#include "crypto/openssl_support.h"

namespace ovlix::crypto {

enum class KeyKind { kRsa, kRsaPss, kEc };

// The kind of a key; an error for other algorithms and other curves:
// "unsupported key type {}" / "unsupported EC curve {}".
Result<KeyKind> signing_key_kind(EVP_PKEY* key);

// Decodes a DER PKCS#8 PrivateKeyInfo holding a supported key (RSA keys
// through rsa_key_from_pkcs8).
Result<EvpPkeyPtr> private_key_from_pkcs8(ByteView der);

// A fresh DER PKCS#8 PrivateKeyInfo of a key that is not plain RSA.
Result<SecretBytes> encode_private_key_pkcs8(EVP_PKEY* key);

struct KeySignature {
  Bytes value;      // the signature octets (DER ECDSA-Sig-Value for EC)
  Bytes algorithm;  // DER AlgorithmIdentifier naming the scheme and digest
};

// Signs `data` with an EC key (ECDSA) or an RSA or RSA-PSS key (RSASSA-PSS,
// MGF1 with the same digest, salt as long as the digest): the identifier is
// the one OpenSSL gives for the operation (RSASSA-PSS with its parameters,
// ecdsa-with-SHA256/384/512). Randomised: two calls differ.
Result<KeySignature> sign_with_key(EVP_PKEY* key, DigestKind kind, ByteView data);

// rsaEncryption with NULL parameters: the identifier CMS gives PKCS#1 v1.5
// signatures whatever the digest.
Bytes rsa_pkcs1_algorithm();

// A private key that never leaves its device (a PKCS#11 token): the device
// makes the signature over `data` with the scheme `sign_with_key` and
// PKCS#1 v1.5 signing would use for a key of its type.
class DeviceKey {
 public:
  virtual ~DeviceKey() = default;
  // `rsa_pss`: an RSA key signs with RSASSA-PSS instead of PKCS#1 v1.5.
  virtual Result<KeySignature> sign(DigestKind kind, ByteView data, bool rsa_pss) const = 0;
};

// The AlgorithmIdentifier OpenSSL gives for signing with `public_key`'s type
// (RSASSA-PSS with MGF1 and a digest-long salt when `pss`, ecdsa-with-SHA*).
Result<Bytes> signature_algorithm(EVP_PKEY* public_key, DigestKind kind, bool pss);

// RSASSA-PSS as every PSS signature here is made: MGF1 with the same digest,
// salt as long as the digest. For a signing or verifying context.
Result<void> set_pss_parameters(EVP_PKEY_CTX* context, DigestKind kind);

// The AlgorithmIdentifier DER that OpenSSL gives for a set-up signing or
// verifying context.
Result<Bytes> context_algorithm_identifier(EVP_PKEY_CTX* context);

}  // namespace ovlix::crypto
