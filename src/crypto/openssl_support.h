// The library's own OpenSSL context and small helpers around OpenSSL.
//
// All cryptography runs in a library context owned by Ovlix, with the default
// provider, and the legacy one once something needs it (legacy PKCS#12 files
// need RC2). The
// host process's global OpenSSL state is never changed: `CryptoScope` makes
// our context the calling thread's default for the duration of one operation
// and restores the previous default afterwards.
#pragma once

#include <memory>
#include <string>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "base/bytes.h"
#include "base/result.h"

namespace ovlix::crypto {

// Ovlix's library context, created on first use, with the default provider.
OSSL_LIB_CTX* library_context();

// Adds OpenSSL's legacy provider to the library context, once, for the few
// algorithms only it has (RC2 of old PKCS#12 files, RC4 of old PDF
// encryption). It is a module of its own whose loading costs about as much
// as a signature, so runs that need none of them never load it. Returns
// true when this call loaded it.
bool load_legacy_algorithms();

class CryptoScope {
 public:
  CryptoScope();
  ~CryptoScope();
  CryptoScope(const CryptoScope&) = delete;
  CryptoScope& operator=(const CryptoScope&) = delete;

 private:
  OSSL_LIB_CTX* previous_;
};

// Takes the reason of the oldest error queued by OpenSSL on this thread and
// clears the queue; `fallback` when nothing was queued.
std::string take_openssl_error(const char* fallback);

// kShake256 is SHAKE256 with 64 bytes of output, the message digest that
// Ed448 signatures in CMS use; no hash_algo text selects it.
enum class DigestKind { kSha1, kSha256, kSha384, kSha512, kShake256 };

// The digest that a `hash_algo` text selects: exactly "sha384" or "sha512",
// otherwise SHA-256.
DigestKind digest_from_name(std::string_view hash_algo);
const char* digest_oid(DigestKind kind);
size_t digest_length(DigestKind kind);
// The fetched algorithm, cached for the process.
const EVP_MD* digest_md(DigestKind kind);

Bytes digest(DigestKind kind, ByteView data);
Bytes digest(DigestKind kind, const ByteParts& parts);
// The digest of `parts` with an algorithm that the input names (a
// signature's, a timestamp's): empty when it fails.
Bytes digest(const EVP_MD* md, const ByteParts& parts);
// The same with the algorithm OpenSSL knows by `name` (a short or long
// name), fetched in the library context or else taken from OpenSSL's
// built-in table; empty when there is none.
Bytes digest_named(const char* name, const ByteParts& parts);

struct EvpPkeyFree { void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); } };
struct X509Free { void operator()(X509* p) const { X509_free(p); } };
using EvpPkeyPtr = std::unique_ptr<EVP_PKEY, EvpPkeyFree>;
using X509Ptr = std::unique_ptr<X509, X509Free>;

// Parses a DER certificate that must span `der` exactly.
X509Ptr parse_x509(ByteView der);
// Decodes a DER PKCS#8 PrivateKeyInfo holding an RSA key.
Result<EvpPkeyPtr> rsa_key_from_pkcs8(ByteView der);
// SubjectPublicKeyInfo DER of a key's public half.
Result<Bytes> public_key_info(EVP_PKEY* key);
// RSASSA-PKCS1-v1_5 over data with the given digest.
Result<Bytes> rsa_pkcs1_sign(EVP_PKEY* key, DigestKind kind, ByteView data);

}  // namespace ovlix::crypto
