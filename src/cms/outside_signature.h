// Signature values made outside the library (a key service, a token) over
// the signed attributes: which scheme a signer certificate's key signs with,
// the SignerInfo's algorithm identifier for it, and the check of a value
// before it goes into a CMS.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <openssl/evp.h>

#include "base/bytes.h"
#include "base/result.h"
#include "crypto/openssl_support.h"

namespace ovlix {

// Stored in signing states: the numbers never change.
enum class SignatureScheme : uint8_t { kRsaPkcs1 = 1, kRsaPss = 2, kEcdsa = 3, kEd25519 = 4, kEd448 = 5 };

// "rsa-pkcs1", "rsa-pss", "ecdsa", "ed25519", "ed448".
std::string_view scheme_name(SignatureScheme scheme);
bool is_eddsa(SignatureScheme scheme);

// The scheme of a certificate's public key: RSA signs PKCS#1 v1.5, or PSS
// with `rsa_pss`; RSASSA-PSS keys PSS; EC keys (P-256, P-384, P-521)
// ECDSA; Ed25519 and Ed448 keys themselves. Messages: those of
// signing_key_kind for other keys.
Result<SignatureScheme> scheme_for_key(EVP_PKEY* key, bool rsa_pss);

// The message digest: EdDSA keys fix theirs (SHA-512 for Ed25519, SHAKE256
// with 64 bytes for Ed448) and refuse a `hash_algo` naming another; other
// keys take hash_algo's.
Result<crypto::DigestKind> scheme_digest(SignatureScheme scheme, const std::optional<std::string>& hash_algo);

// The SignerInfo's signatureAlgorithm: rsaEncryption with NULL parameters
// for PKCS#1 v1.5 (as keys held here sign), otherwise what OpenSSL gives for
// the scheme and digest.
Result<Bytes> scheme_algorithm(EVP_PKEY* key, SignatureScheme scheme, crypto::DigestKind digest);

// The value as the SignerInfo carries it, once it verifies with `key` over
// `message` (the DER signed attributes): ECDSA values may come as DER or as
// raw r||s (converted to DER). Message: "the signature value does not verify
// with the signer certificate's key (wrong key, algorithm or digest)".
Result<Bytes> checked_signature_value(EVP_PKEY* key, SignatureScheme scheme, crypto::DigestKind digest,
                                      ByteView message, ByteView value);

}  // namespace ovlix
