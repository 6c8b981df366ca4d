/*
 * Holds the process-wide OpenSSL state and the digest, certificate and RSA operations built on it.
 * Algorithms are fetched from one private library context, which CryptoScope also makes the
 * thread's default for calls that take no context. The fetched digests and a bounded cache of
 * parsed certificates are shared between threads. RSA keys are first built straight from their
 * numbers, and OpenSSL's general decoder takes over when that does not work out.
 */
#include "crypto/openssl_support.h"

#include <array>
#include <atomic>
#include <algorithm>
#include <climits>
#include <map>
#include <optional>
#include <vector>
#include <stdexcept>
#include <mutex>

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/param_build.h>
#include <openssl/provider.h>
#include <openssl/rsa.h>

#include "crypto/digest_stream.h"
#include "der/der.h"

namespace ovlix::crypto {

// Created on the first call, with the language making sure that only one thread does it. It is
// null when OpenSSL cannot create a context.
OSSL_LIB_CTX* library_context() {
  static OSSL_LIB_CTX* const context = [] {
    OSSL_LIB_CTX* ctx = OSSL_LIB_CTX_new();
    if (ctx == nullptr) return ctx;
    // Providers stay loaded for the life of the process. The legacy one
    // comes only when asked for (load_legacy_algorithms).
    OSSL_PROVIDER_load(ctx, "default");
    ERR_clear_error();
    return ctx;
  }();
  return context;
}

// True goes to the single call that went through the loading step; later calls get false. The
// result does not tell whether the provider was found.
bool load_legacy_algorithms() {
  static std::atomic<bool> loaded{false};
  static std::mutex lock;
  if (loaded.load(std::memory_order_acquire)) return false;
  const std::lock_guard guard(lock);
  // Checked again under the lock, as another thread may have finished loading between the first
  // check and here.
  if (loaded.load(std::memory_order_relaxed)) return false;
  OSSL_PROVIDER_load(library_context(), "legacy");
  ERR_clear_error();
  loaded.store(true, std::memory_order_release);
  return true;
}

// OpenSSL keeps the default context per thread, so a scope must end on the thread that began it.
// Scopes can nest, each putting back the context it replaced.
CryptoScope::CryptoScope() : previous_(OSSL_LIB_CTX_set0_default(library_context())) {}

CryptoScope::~CryptoScope() {
  if (previous_ != nullptr) OSSL_LIB_CTX_set0_default(previous_);
  ERR_clear_error();
}

// Takes the oldest queued error, usually the root cause, and empties the queue so that a later
// failure is not blamed on it. An error without a reason text is given in OpenSSL's numeric form.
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

// The comparison is exact, so "SHA512" in capitals falls through to SHA-256.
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
    case DigestKind::kShake256: return "2.16.840.1.101.3.4.2.12";
  }
  return "2.16.840.1.101.3.4.2.1";
}

// Buffers are sized from this table and checked against what OpenSSL reports, so it must agree
// with digest_md. For SHAKE256, which has no fixed length, it decides how much output is asked
// for.
size_t digest_length(DigestKind kind) {
  switch (kind) {
    case DigestKind::kSha1: return 20;
    case DigestKind::kSha256: return 32;
    case DigestKind::kSha384: return 48;
    case DigestKind::kSha512: return 64;
    case DigestKind::kShake256: return 64;
  }
  return 32;
}

const EVP_MD* digest_md(DigestKind kind) {
  // Indexed by the numeric value of the kind, so the fetches must stand in the order of the enum,
  // and a new kind needs an entry here. They are fetched once and kept for the life of the
  // process; a digest that cannot be fetched stays null.
  static const std::array<EVP_MD*, 5> digests = [] {
    OSSL_LIB_CTX* ctx = library_context();
    return std::array<EVP_MD*, 5>{EVP_MD_fetch(ctx, "SHA1", nullptr),
                                  EVP_MD_fetch(ctx, "SHA256", nullptr),
                                  EVP_MD_fetch(ctx, "SHA384", nullptr),
                                  EVP_MD_fetch(ctx, "SHA512", nullptr),
                                  EVP_MD_fetch(ctx, "SHAKE256", nullptr)};
  }();
  return digests[static_cast<size_t>(kind)];
}

Bytes digest(DigestKind kind, ByteView data) {
  // The one-shot call cannot be told an output length, so SHAKE256 goes through DigestStream.
  if (kind == DigestKind::kShake256) return digest(kind, ByteParts{data});
  Bytes out(digest_length(kind));
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), out.data(), &len, digest_md(kind), nullptr) != 1 ||
      len != out.size()) {
    // Digest failure means the crypto library itself is broken.
    throw std::runtime_error("digest failed");
  }
  return out;
}

Bytes digest(DigestKind kind, const ByteParts& parts) {
  DigestStream stream(kind);
  for (ByteView part : parts) {
    // Digest failure means the crypto library itself is broken.
    if (!stream.update(part).ok()) throw std::runtime_error("digest failed");
  }
  Result<Bytes> out = stream.finish();
  if (!out.ok()) throw std::runtime_error("digest failed");
  return std::move(out).value();
}

// Failure gives an empty result here, where the overloads taking a DigestKind throw. A null md
// counts as failure.
Bytes digest(const EVP_MD* md, const ByteParts& parts) {
  Bytes out(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  bool ok = context != nullptr && md != nullptr && EVP_DigestInit_ex(context, md, nullptr) == 1;
  for (ByteView part : parts) ok = ok && EVP_DigestUpdate(context, part.data(), part.size()) == 1;
  ok = ok && EVP_DigestFinal_ex(context, out.data(), &length) == 1;
  EVP_MD_CTX_free(context);
  // The buffer starts at the largest digest size and is cut to the real one, 32 bytes for SHA-256.
  out.resize(ok ? length : 0);
  return out;
}

Bytes digest_named(const char* name, const ByteParts& parts) {
  // The mark lets a failed fetch drop its own errors while those queued earlier stay.
  ERR_set_mark();
  EVP_MD* fetched = EVP_MD_fetch(library_context(), name, nullptr);
  ERR_pop_to_mark();
  // When the context does not offer the name, OpenSSL's global table is tried. Only a fetched
  // digest is owned and freed; EVP_MD_free accepts the null left by a failed fetch.
  const Bytes out = digest(fetched != nullptr ? fetched : EVP_get_digestbyname(name), parts);
  EVP_MD_free(fetched);
  return out;
}

namespace {

// Certificates parsed before, keyed by their exact bytes. A signing process
// meets the same few certificates (the signer's chain) in every call, and
// OpenSSL's parse is costly; certificates are public, and a parsed X509 is
// safe to share between threads for reading. Bounded: emptied when full.
class ParsedCertificates {
 public:
  X509Ptr find(ByteView der) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = entries_.find(der);
    if (found == entries_.end()) return nullptr;
    // The reference is taken under the lock, as another thread's add could otherwise empty the map
    // and free the certificate first. The caller's handle then stays valid whatever happens to the
    // entry.
    X509_up_ref(found->second.get());
    return X509Ptr(found->second.get());
  }
  void add(ByteView der, X509* cert) {
    std::lock_guard<std::mutex> lock(mutex_);
    // With 64 entries held, the next add empties the map and starts again with one.
    if (entries_.size() >= kCapacity) entries_.clear();
    X509_up_ref(cert);
    // Two threads may parse the same bytes at once; the second emplace then changes nothing, and
    // the reference taken for it is released with its handle.
    entries_.emplace(Bytes(der.begin(), der.end()), X509Ptr(cert));
  }

 private:
  static constexpr size_t kCapacity = 64;
  struct Less {
    using is_transparent = void;
    // Together with is_transparent this lets find look up a view without copying the certificate
    // into a Bytes key.
    bool operator()(ByteView a, ByteView b) const {
      return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
    }
  };
  std::mutex mutex_;
  std::map<Bytes, X509Ptr, Less> entries_;
};

ParsedCertificates& parsed_certificates() {
  static auto* cache = new ParsedCertificates();  // never destroyed: usable until exit
  return *cache;
}

}  // namespace

X509Ptr parse_x509(ByteView der) {
  // d2i_X509 takes its length as a long, so larger input is refused before the cast.
  if (der.empty() || der.size() > static_cast<size_t>(LONG_MAX)) return nullptr;
  if (X509Ptr cached = parsed_certificates().find(der)) return cached;
  const unsigned char* p = der.data();
  // Creating the object first ties it to the private library context; d2i_X509 then fills this
  // object instead of making one in the default context.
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
  // Only a certificate that used up all of its input is stored, so a cache hit means the same as a
  // full parse.
  if (cert) parsed_certificates().add(der, cert.get());
  return cert;
}

namespace {

struct BnFree {
  void operator()(BIGNUM* b) const { BN_clear_free(b); }
};
struct ParamBldFree {
  void operator()(OSSL_PARAM_BLD* b) const { OSSL_PARAM_BLD_free(b); }
};
struct ParamsFree {
  void operator()(OSSL_PARAM* p) const { OSSL_PARAM_free(p); }
};
struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};

// A two-prime RSA key in a PKCS#8 PrivateKeyInfo, handed to the RSA key
// manager as its numbers. OpenSSL's own route goes through the decoder
// framework, whose lookups cost more than the signature made with the key.
// Nothing when the structure is anything else (the general route decides).
std::optional<EvpPkeyPtr> rsa_key_from_numbers(ByteView der_bytes) {
  static constexpr uint8_t kRsaEncryption[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01};
  der::Reader outer(der_bytes), info, algorithm;
  ByteView version, oid, private_key;
  // The reads follow the field order of PrivateKeyInfo and stop at the first mismatch. Nothing may
  // follow the outer SEQUENCE.
  if (!outer.read(der::kSequence, &info) || !outer.empty() || !info.read(der::kInteger, &version) ||
      !info.read(der::kSequence, &algorithm) || !algorithm.read(der::kOid, &oid) ||
      !std::equal(oid.begin(), oid.end(), std::begin(kRsaEncryption), std::end(kRsaEncryption)) ||
      !info.read(der::kOctetString, &private_key)) {
    return std::nullopt;
  }
  der::Reader key_outer(private_key), key;
  ByteView key_version;
  if (!key_outer.read(der::kSequence, &key) || !key_outer.empty() || !key.read(der::kInteger, &key_version) ||
      key_version.size() != 1 || key_version[0] != 0) {
    return std::nullopt;  // multi-prime keys and oddities
  }
  // In the order of the fields in RSAPrivateKey, since the loop below reads one INTEGER for each
  // name.
  static const char* const kNames[] = {OSSL_PKEY_PARAM_RSA_N,         OSSL_PKEY_PARAM_RSA_E,
                                       OSSL_PKEY_PARAM_RSA_D,         OSSL_PKEY_PARAM_RSA_FACTOR1,
                                       OSSL_PKEY_PARAM_RSA_FACTOR2,   OSSL_PKEY_PARAM_RSA_EXPONENT1,
                                       OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1};
  std::unique_ptr<OSSL_PARAM_BLD, ParamBldFree> builder(OSSL_PARAM_BLD_new());
  // The builder keeps pointers to these numbers and copies them only in OSSL_PARAM_BLD_to_param,
  // so they must live until then.
  std::vector<std::unique_ptr<BIGNUM, BnFree>> numbers;
  if (!builder) return std::nullopt;
  for (const char* name : kNames) {
    ByteView value;
    // A set top bit means a negative INTEGER. A positive number with that bit carries a leading
    // zero byte, so 00 C1 passes and C1 does not.
    if (!key.read(der::kInteger, &value) || value.empty() || (value[0] & 0x80) != 0) return std::nullopt;
    // Secure numbers make the parameter block clear them when it is freed.
    const bool secret = numbers.size() >= 2;
    // The modulus and public exponent arrive with 0 and 1 numbers held and use ordinary memory;
    // from the private exponent on, with 2 or more, secure memory is asked for.
    numbers.emplace_back(secret ? BN_secure_new() : BN_new());
    if (numbers.back() && !BN_bin2bn(value.data(), static_cast<int>(value.size()), numbers.back().get())) {
      return std::nullopt;
    }
    if (!numbers.back() || OSSL_PARAM_BLD_push_BN(builder.get(), name, numbers.back().get()) != 1) {
      return std::nullopt;
    }
  }
  if (!key.empty()) return std::nullopt;
  std::unique_ptr<OSSL_PARAM, ParamsFree> params(OSSL_PARAM_BLD_to_param(builder.get()));
  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> context(EVP_PKEY_CTX_new_from_name(library_context(), "RSA", nullptr));
  EVP_PKEY* made = nullptr;
  if (!params || !context || EVP_PKEY_fromdata_init(context.get()) != 1 ||
      EVP_PKEY_fromdata(context.get(), &made, EVP_PKEY_KEYPAIR, params.get()) != 1) {
    // The general route tries next and reports its own errors, so those of this attempt are
    // dropped.
    ERR_clear_error();
    return std::nullopt;
  }
  return EvpPkeyPtr(made);
}

}  // namespace

// Tries the direct route first, then OpenSSL's decoder for whatever that declined, such as
// multi-prime keys.
Result<EvpPkeyPtr> rsa_key_from_pkcs8(ByteView der) {
  if (der.size() > static_cast<size_t>(LONG_MAX)) return make_error("key too large");
  if (auto key = rsa_key_from_numbers(der)) return std::move(*key);
  const unsigned char* p = der.data();
  PKCS8_PRIV_KEY_INFO* info = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(der.size()));
  if (info == nullptr) return make_error(take_openssl_error("not a PKCS#8 PrivateKeyInfo"));
  EvpPkeyPtr key(EVP_PKCS82PKEY_ex(info, library_context(), nullptr));
  PKCS8_PRIV_KEY_INFO_free(info);
  if (!key) return make_error(take_openssl_error("unreadable private key"));
  // Only the general route can produce another key type, so the check is needed only here.
  if (!EVP_PKEY_is_a(key.get(), "RSA")) return make_error("not an RSA key");
  return key;
}

// Gives the DER SubjectPublicKeyInfo. The first call measures, the second writes and must report
// the same length.
Result<Bytes> public_key_info(EVP_PKEY* key) {
  const int len = i2d_PUBKEY(key, nullptr);
  if (len <= 0) return make_error(take_openssl_error("cannot encode the public key"));
  Bytes out(static_cast<size_t>(len));
  unsigned char* p = out.data();
  if (i2d_PUBKEY(key, &p) != len) return make_error(take_openssl_error("cannot encode the public key"));
  return out;
}

Result<Bytes> rsa_pkcs1_sign(EVP_PKEY* key, DigestKind kind, ByteView data) {
  // Hashed before the context exists, so an exception from digest leaves nothing to free.
  const Bytes hash = digest(kind, data);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(library_context(), key, nullptr);
  if (ctx == nullptr) return make_error(take_openssl_error("cannot create a signing context"));
  Result<Bytes> result = make_error("RSA signing failed");
  size_t size = 0;
  // Naming the digest makes OpenSSL wrap the hash in a DigestInfo before padding. The first
  // EVP_PKEY_sign, with no buffer, only reports the room needed, 256 bytes for a 2048-bit key; the
  // second signs and sets the real size.
  if (EVP_PKEY_sign_init(ctx) == 1 &&
      EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
      EVP_PKEY_CTX_set_signature_md(ctx, digest_md(kind)) == 1 &&
      EVP_PKEY_sign(ctx, nullptr, &size, hash.data(), hash.size()) == 1) {
    Bytes signature(size);
    if (EVP_PKEY_sign(ctx, signature.data(), &size, hash.data(), hash.size()) == 1) {
      signature.resize(size);
      result = std::move(signature);
    }
  }
  // The OpenSSL reason is read before the context is freed, and success and failure leave by the
  // same path so that it is freed once.
  if (!result.ok()) result = make_error(take_openssl_error("RSA signing failed"));
  EVP_PKEY_CTX_free(ctx);
  return result;
}

}  // namespace ovlix::crypto
