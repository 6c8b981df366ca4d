/*
 * Prepares and checks signatures whose private key is elsewhere, working from the signer's public
 * key. scheme_for_key comes first, scheme_digest then settles the digest, and both results go into
 * scheme_algorithm and checked_signature_value. Apart from the fixed PKCS#1 v1.5 identifier, those
 * two start from the same verifying context: one reads the algorithm identifier off it, the other
 * verifies with it, so both rest on the same parameters.
 */
#include "cms/outside_signature.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/rsa.h>

#include "der/oids.h"
#include "crypto/ecdsa_value.h"
#include "crypto/openssl_handles.h"
#include "crypto/signing_key.h"
#include "der/der.h"

namespace ovlix {
namespace {

using crypto::MdCtxPtr;

// A verifying context for the scheme, or nothing when OpenSSL refuses one.
Result<MdCtxPtr> verify_context(EVP_PKEY* key, SignatureScheme scheme, crypto::DigestKind digest) {
  MdCtxPtr context(EVP_MD_CTX_new());
  // Owned by the context, so it is not freed here and must not outlive it.
  EVP_PKEY_CTX* pctx = nullptr;
  // EdDSA hashes the message itself: no digest is named.
  const char* md_name = is_eddsa(scheme) ? nullptr : EVP_MD_get0_name(crypto::digest_md(digest));
  if (!context || EVP_DigestVerifyInit_ex(context.get(), &pctx, md_name, crypto::library_context(), nullptr,
                                          key, nullptr) != 1) {
    return make_error(crypto::take_openssl_error("cannot start verifying"));
  }
  // PSS settings can go in only now, as the initialisation above creates pctx.
  if (scheme == SignatureScheme::kRsaPss) OVLIX_TRY(crypto::set_pss_parameters(pctx, digest));
  return context;
}

// ECDSA-Sig-Value DER from r||s, each half as long as the group order.
std::optional<Bytes> ecdsa_der_from_raw(EVP_PKEY* key, ByteView raw) {
  const int bits = EVP_PKEY_get_bits(key);
  // Rounds the order up to whole bytes: P-521 gives (521 + 7) / 8 = 66, so the raw value has to be
  // 132 bytes; P-256 needs 64.
  if (bits <= 0 || raw.size() != 2 * (static_cast<size_t>(bits + 7) / 8)) return std::nullopt;
  return crypto::ecdsa_der_from_raw(raw);
}

bool is_ecdsa_der(ByteView value) {
  const unsigned char* p = value.data();
  ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(value.size()));
  // d2i moves p to the end of what it read, so a value with bytes left over does not count as DER.
  const bool whole = sig != nullptr && p == value.data() + value.size();
  ECDSA_SIG_free(sig);
  return whole;
}

}  // namespace

std::string_view scheme_name(SignatureScheme scheme) {
  switch (scheme) {
    case SignatureScheme::kRsaPkcs1: return "rsa-pkcs1";
    case SignatureScheme::kRsaPss: return "rsa-pss";
    case SignatureScheme::kEcdsa: return "ecdsa";
    case SignatureScheme::kEd25519: return "ed25519";
    case SignatureScheme::kEd448: return "ed448";
  }
  return "unknown";
}

bool is_eddsa(SignatureScheme scheme) {
  return scheme == SignatureScheme::kEd25519 || scheme == SignatureScheme::kEd448;
}

Result<SignatureScheme> scheme_for_key(EVP_PKEY* key, bool rsa_pss) {
  // Edwards keys are sorted out first because the switch below has no case for them.
  if (EVP_PKEY_is_a(key, "ED25519")) return SignatureScheme::kEd25519;
  if (EVP_PKEY_is_a(key, "ED448")) return SignatureScheme::kEd448;
  OVLIX_TRY_ASSIGN(const crypto::KeyKind kind, crypto::signing_key_kind(key));
  switch (kind) {
    case crypto::KeyKind::kRsa: return rsa_pss ? SignatureScheme::kRsaPss : SignatureScheme::kRsaPkcs1;
    case crypto::KeyKind::kRsaPss: return SignatureScheme::kRsaPss;
    case crypto::KeyKind::kEc: return SignatureScheme::kEcdsa;
  }
  return make_error("unsupported key type");
}

Result<crypto::DigestKind> scheme_digest(SignatureScheme scheme, const std::optional<std::string>& hash_algo) {
  // Without a hash_algo these schemes use SHA-256.
  if (!is_eddsa(scheme)) return crypto::digest_from_name(hash_algo.value_or("sha256"));
  const bool ed25519 = scheme == SignatureScheme::kEd25519;
  const char* fixed = ed25519 ? "sha512" : "shake256";
  // The comparison is exact: for Ed25519, no name or "sha512" passes, while "sha256" or "SHA512"
  // gets the message.
  if (hash_algo && *hash_algo != fixed) {
    return make_error(std::string(ed25519 ? "Ed25519" : "Ed448") + " signatures use " +
                      (ed25519 ? "SHA-512" : "SHAKE256") + " as message digest: hash_algo \"" + *hash_algo +
                      "\" cannot be used (leave it out or give \"" + fixed + "\")");
  }
  return ed25519 ? crypto::DigestKind::kSha512 : crypto::DigestKind::kShake256;
}

Result<Bytes> scheme_algorithm(EVP_PKEY* key, SignatureScheme scheme, crypto::DigestKind digest) {
  if (scheme == SignatureScheme::kRsaPkcs1) return crypto::rsa_pkcs1_algorithm();
  crypto::CryptoScope scope;
  // Nothing is verified with this context; it is set up so that the scheme and digest can be read
  // back as an AlgorithmIdentifier.
  OVLIX_TRY_ASSIGN(MdCtxPtr context, verify_context(key, scheme, digest));
  return crypto::context_algorithm_identifier(EVP_MD_CTX_get_pkey_ctx(context.get()));
}

Result<Bytes> checked_signature_value(EVP_PKEY* key, SignatureScheme scheme, crypto::DigestKind digest,
                                      ByteView message, ByteView value) {
  crypto::CryptoScope scope;
  // Stays empty for an ECDSA value that fits neither form; the loop is then skipped and the error
  // below returned.
  std::vector<Bytes> candidates;
  if (scheme == SignatureScheme::kEcdsa) {
    // A value that reads both ways is tried as DER first.
    if (is_ecdsa_der(value)) candidates.push_back(to_bytes(value));
    if (auto converted = ecdsa_der_from_raw(key, value)) candidates.push_back(std::move(*converted));
  } else {
    candidates.push_back(to_bytes(value));
  }
  for (const Bytes& candidate : candidates) {
    // Each candidate gets a fresh context, since a one-shot verification uses it up.
    OVLIX_TRY_ASSIGN(MdCtxPtr context, verify_context(key, scheme, digest));
    // Only 1 means a match; 0 and negative results both move on to the next candidate.
    if (EVP_DigestVerify(context.get(), candidate.data(), candidate.size(), message.data(), message.size()) == 1) {
      return candidate;
    }
  }
  ERR_clear_error();
  return make_error("the signature value does not verify with the signer certificate's key (wrong key, algorithm "
                    "or digest)");
}

}  // namespace ovlix
