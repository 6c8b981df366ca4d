/*
 * Gives the crypto code an OpenSSL library context of its own, with wrappers for digests,
 * certificates, keys and RSA signatures on top of it. library_context builds the context on first
 * use, and CryptoScope makes it the thread's default for a block, so that OpenSSL calls without a
 * context argument use it too. Key and signing functions report OpenSSL's own reason through
 * take_openssl_error, which also empties the error queue, while a failing digest throws.
 */
#include "cms/openssl_support.h"

#include <array>
#include <climits>
#include <stdexcept>
#include <mutex>

#include <openssl/err.h>
#include <openssl/provider.h>
#include <openssl/rsa.h>

namespace ovlix::crypto {

OSSL_LIB_CTX* library_context() {
  // A static local is initialised once even when threads race for it; a failed creation is kept
  // too, as null.
  static OSSL_LIB_CTX* const context = [] {
    OSSL_LIB_CTX* ctx = OSSL_LIB_CTX_new();
    if (ctx == nullptr) return ctx;
    // Providers stay loaded for the life of the process. Without the legacy
    // module, legacy PKCS#12 files fail with OpenSSL's "unsupported" reason.
    OSSL_PROVIDER_load(ctx, "default");
    OSSL_PROVIDER_load(ctx, "legacy");
    // A module that does not load leaves errors queued, which a later take_openssl_error would
    // report as its own.
    ERR_clear_error();
    return ctx;
  }();
  return context;
}

// The default is per thread, and the former one is kept to be put back, so scopes can nest. A null
// context changes nothing and just returns the current default.
CryptoScope::CryptoScope() : previous_(OSSL_LIB_CTX_set0_default(library_context())) {}

CryptoScope::~CryptoScope() {
  if (previous_ != nullptr) OSSL_LIB_CTX_set0_default(previous_);
  ERR_clear_error();
}

// Reports the oldest queued error and drops the rest; the fallback serves when OpenSSL queued
// nothing.
std::string take_openssl_error(const char* fallback) {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return fallback;
  const char* reason = ERR_reason_error_string(code);
  if (reason != nullptr) return reason;
  char buffer[256];
  ERR_error_string_n(code, buffer, sizeof buffer);
  return buffer;
}

// Matches lower-case names exactly; anything else, such as "SHA512", gives SHA-256 and not an
// error.
DigestKind digest_from_name(std::string_view hash_algo) {
  if (hash_algo == "sha384") return DigestKind::kSha384;
  if (hash_algo == "sha512") return DigestKind::kSha512;
  return DigestKind::kSha256;
}

const char* digest_oid(DigestKind kind) {
  switch (kind) {
    case DigestKind::kSha1: return "1.3.14.3.2.26";
    case DigestKind::kSha256: return "2.16.840.1.101.3.4.2.1";
    case DigestKind::kSha384: return "2.16.840.1.101.3.4.2.2";
    case DigestKind::kSha512: return "2.16.840.1.101.3.4.2.3";
  }
  return "2.16.840.1.101.3.4.2.1";
}

// Both digest functions size their output by this, so it has to agree with the algorithms that
// digest_md fetches.
size_t digest_length(DigestKind kind) {
  switch (kind) {
    case DigestKind::kSha1: return 20;
    case DigestKind::kSha256: return 32;
    case DigestKind::kSha384: return 48;
    case DigestKind::kSha512: return 64;
  }
  return 32;
}

const EVP_MD* digest_md(DigestKind kind) {
  // Fetched once and held for the life of the process, so callers must not free them. The enum
  // value is the index: the order here has to follow the enumerators.
  static const std::array<EVP_MD*, 4> digests = [] {
    OSSL_LIB_CTX* ctx = library_context();
    return std::array<EVP_MD*, 4>{EVP_MD_fetch(ctx, "SHA1", nullptr),
                                  EVP_MD_fetch(ctx, "SHA256", nullptr),
                                  EVP_MD_fetch(ctx, "SHA384", nullptr),
                                  EVP_MD_fetch(ctx, "SHA512", nullptr)};
  }();
  return digests[static_cast<size_t>(kind)];
}

Bytes digest(DigestKind kind, ByteView data) {
  Bytes out(digest_length(kind));
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), out.data(), &len, digest_md(kind), nullptr) != 1 ||
      len != out.size()) {
    // Digest failure means the crypto library itself is broken.
    throw std::runtime_error("digest failed");
  }
  return out;
}

// Hashes the parts as if joined, without copying them together: "ab" and "c" give the digest of
// "abc".
Bytes digest(DigestKind kind, const ByteParts& parts) {
  Bytes out(digest_length(kind));
  unsigned int len = 0;
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  bool ok = context != nullptr && EVP_DigestInit_ex(context, digest_md(kind), nullptr) == 1;
  for (size_t i = 0; ok && i < parts.size(); ++i) {
    ok = EVP_DigestUpdate(context, parts[i].data(), parts[i].size()) == 1;
  }
  ok = ok && EVP_DigestFinal_ex(context, out.data(), &len) == 1 && len == out.size();
  // Freed before the throw, so that a failure does not leak it.
  EVP_MD_CTX_free(context);
  if (!ok) throw std::runtime_error("digest failed");
  return out;
}

X509Ptr parse_x509(ByteView der) {
  if (der.empty() || der.size() > static_cast<size_t>(LONG_MAX)) return nullptr;
  const unsigned char* p = der.data();
  // Creating the object first ties the certificate to this library context; d2i_X509 then fills it
  // in.
  X509* fresh = X509_new_ex(library_context(), nullptr);
  if (fresh == nullptr) return nullptr;
  X509* parsed = fresh;
  if (d2i_X509(&parsed, &p, static_cast<long>(der.size())) == nullptr) {
    // d2i frees the object it was given when decoding fails.
    ERR_clear_error();
    return nullptr;
  }
  X509Ptr cert(parsed);
  if (p != der.data() + der.size()) cert.reset();  // trailing bytes
  ERR_clear_error();
  return cert;
}

Result<EvpPkeyPtr> rsa_key_from_pkcs8(ByteView der) {
  if (der.size() > static_cast<size_t>(LONG_MAX)) return make_error("key too large");
  const unsigned char* p = der.data();
  PKCS8_PRIV_KEY_INFO* info = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(der.size()));
  if (info == nullptr) return make_error(take_openssl_error("not a PKCS#8 PrivateKeyInfo"));
  EvpPkeyPtr key(EVP_PKCS82PKEY_ex(info, library_context(), nullptr));
  PKCS8_PRIV_KEY_INFO_free(info);
  if (!key) return make_error(take_openssl_error("unreadable private key"));
  // RSA-PSS keys have a type name of their own, so they are refused here as well.
  if (!EVP_PKEY_is_a(key.get(), "RSA")) return make_error("not an RSA key");
  return key;
}

Result<Bytes> public_key_info(EVP_PKEY* key) {
  const int len = i2d_PUBKEY(key, nullptr);
  if (len <= 0) return make_error(take_openssl_error("cannot encode the public key"));
  Bytes out(static_cast<size_t>(len));
  // i2d_PUBKEY moves the pointer it is given past what it wrote, hence a separate one.
  unsigned char* p = out.data();
  if (i2d_PUBKEY(key, &p) != len) return make_error(take_openssl_error("cannot encode the public key"));
  return out;
}

Result<Bytes> rsa_pkcs1_sign(EVP_PKEY* key, DigestKind kind, ByteView data) {
  // The hash is made here and only padded and signed below; naming the digest there makes OpenSSL
  // wrap it in the DigestInfo that PKCS#1 v1.5 requires.
  const Bytes hash = digest(kind, data);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(library_context(), key, nullptr);
  if (ctx == nullptr) return make_error(take_openssl_error("cannot create a signing context"));
  Result<Bytes> result = make_error("RSA signing failed");
  size_t size = 0;
  if (EVP_PKEY_sign_init(ctx) == 1 &&
      EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
      EVP_PKEY_CTX_set_signature_md(ctx, digest_md(kind)) == 1 &&
      EVP_PKEY_sign(ctx, nullptr, &size, hash.data(), hash.size()) == 1) {
    // The call without a buffer gave the room needed, 256 bytes for a 2048-bit key; the second
    // call sets the length written.
    Bytes signature(size);
    if (EVP_PKEY_sign(ctx, signature.data(), &size, hash.data(), hash.size()) == 1) {
      signature.resize(size);
      result = std::move(signature);
    }
  }
  if (!result.ok()) result = make_error(take_openssl_error("RSA signing failed"));
  EVP_PKEY_CTX_free(ctx);
  return result;
}

}  // namespace ovlix::crypto
