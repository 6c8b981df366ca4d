/*
 * Reads, writes and uses private keys through OpenSSL's EVP layer. signing_key_kind is the gate:
 * keys decoded here outside the plain RSA path and keys about to sign in sign_with_key pass
 * through it, so other key types and curves stop there. Signing and the identifier-only path share
 * the PSS setup, then ask their OpenSSL context for its AlgorithmIdentifier, so the identifier
 * describes the parameters in force.
 */
#include "crypto/signing_key.h"

#include <climits>
#include <memory>
#include <string>

#include <openssl/core_names.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include "der/oids.h"
#include "der/der.h"

namespace ovlix::crypto {
namespace {

struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

bool supported_curve(const std::string& name) {
  return name == "prime256v1" || name == "P-256" || name == "secp384r1" || name == "P-384" ||
         name == "secp521r1" || name == "P-521";
}

}  // namespace

Result<KeyKind> signing_key_kind(EVP_PKEY* key) {
  if (EVP_PKEY_is_a(key, "RSA")) return KeyKind::kRsa;
  if (EVP_PKEY_is_a(key, "RSA-PSS")) return KeyKind::kRsaPss;
  if (EVP_PKEY_is_a(key, "EC")) {
    char group[64] = {};
    size_t length = 0;
    if (EVP_PKEY_get_group_name(key, group, sizeof group, &length) != 1 ||
        !supported_curve(std::string(group, length))) {
      return make_error("unsupported EC curve " + std::string(group, length) +
                        " (P-256, P-384 and P-521 are supported)");
    }
    return KeyKind::kEc;
  }
  const char* name = EVP_PKEY_get0_type_name(key);
  return make_error(std::string("unsupported key type ") + (name ? name : "(unknown)"));
}

Result<EvpPkeyPtr> private_key_from_pkcs8(ByteView der) {
  // d2i takes its length as a long, so a larger size must be refused before the casts below.
  if (der.size() > static_cast<size_t>(LONG_MAX)) return make_error("key too large");
  const unsigned char* p = der.data();
  PKCS8_PRIV_KEY_INFO* info = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(der.size()));
  if (info == nullptr) return make_error(take_openssl_error("not a PKCS#8 PrivateKeyInfo"));
  const ASN1_OBJECT* algorithm = nullptr;
  PKCS8_pkey_get0(&algorithm, nullptr, nullptr, nullptr, info);
  // `algorithm` points into `info`, so it is compared before `info` is freed.
  const bool rsa = OBJ_obj2nid(algorithm) == NID_rsaEncryption;
  PKCS8_PRIV_KEY_INFO_free(info);
  // Plain RSA keeps its own (faster) reader.
  if (rsa) return rsa_key_from_pkcs8(der);

  // The first d2i moved `p` past what it read, so parsing starts again from the beginning.
  p = der.data();
  info = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(der.size()));
  EvpPkeyPtr key(info ? EVP_PKCS82PKEY_ex(info, library_context(), nullptr) : nullptr);
  PKCS8_PRIV_KEY_INFO_free(info);
  if (!key) return make_error(take_openssl_error("unreadable private key"));
  // Decoding accepts more key types and curves than can sign here; an Ed25519 key, for one, is
  // refused at this point.
  OVLIX_TRY(signing_key_kind(key.get()));
  return key;
}

Result<SecretBytes> encode_private_key_pkcs8(EVP_PKEY* key) {
  PKCS8_PRIV_KEY_INFO* info = EVP_PKEY2PKCS8(key);
  if (info == nullptr) return make_error(take_openssl_error("cannot encode the private key"));
  unsigned char* der = nullptr;
  // With `der` null, i2d allocates the buffer itself. It holds the private key, so it is wiped as
  // it is freed, once the copy is made.
  const int length = i2d_PKCS8_PRIV_KEY_INFO(info, &der);
  PKCS8_PRIV_KEY_INFO_free(info);
  if (length <= 0) return make_error(take_openssl_error("cannot encode the private key"));
  SecretBytes out(Bytes(der, der + length));
  OPENSSL_clear_free(der, static_cast<size_t>(length));
  return out;
}

Result<KeySignature> sign_with_key(EVP_PKEY* key, DigestKind kind, ByteView data) {
  OVLIX_TRY_ASSIGN(const KeyKind key_kind, signing_key_kind(key));
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> context(EVP_MD_CTX_new());
  EVP_PKEY_CTX* pctx = nullptr;
  const char* md_name = EVP_MD_get0_name(digest_md(kind));
  auto failed = [](const char* what) { return make_error(take_openssl_error(what)); };
  if (!context ||
      EVP_DigestSignInit_ex(context.get(), &pctx, md_name, library_context(), nullptr, key, nullptr) != 1) {
    return failed("cannot start signing");
  }
  // Must come after the init, which creates `pctx`, and before the first EVP_DigestSign. Plain RSA
  // keys get PSS here too; ECDSA has no padding to set.
  if (key_kind != KeyKind::kEc) OVLIX_TRY(set_pss_parameters(pctx, kind));
  size_t size = 0;
  // With a null output this only reports the largest possible size. A DER ECDSA value can be
  // shorter, for example 70 octets where P-256 reports 72, so `out.value` is cut to the real
  // length after the second call.
  if (EVP_DigestSign(context.get(), nullptr, &size, data.data(), data.size()) != 1) return failed("signing failed");
  KeySignature out;
  out.value.resize(size);
  if (EVP_DigestSign(context.get(), out.value.data(), &size, data.data(), data.size()) != 1) {
    return failed("signing failed");
  }
  out.value.resize(size);
  OVLIX_TRY_ASSIGN(out.algorithm, context_algorithm_identifier(pctx));
  return out;
}

Result<void> set_pss_parameters(EVP_PKEY_CTX* context, DigestKind kind) {
  // Padding goes first: OpenSSL refuses an MGF1 digest or a salt length while the padding is not
  // PSS. With SHA-256 the salt is 32 octets.
  if (EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PSS_PADDING) != 1 ||
      EVP_PKEY_CTX_set_rsa_mgf1_md(context, digest_md(kind)) != 1 ||
      EVP_PKEY_CTX_set_rsa_pss_saltlen(context, RSA_PSS_SALTLEN_DIGEST) != 1) {
    return make_error(take_openssl_error("cannot set the PSS parameters"));
  }
  return {};
}

Result<Bytes> context_algorithm_identifier(EVP_PKEY_CTX* context) {
  unsigned char algorithm[256];
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_octet_string(OSSL_SIGNATURE_PARAM_ALGORITHM_ID, algorithm, sizeof algorithm),
      OSSL_PARAM_construct_end()};
  // return_size starts at the largest size_t and stays there when OpenSSL does not fill the
  // parameter, so the upper bound also catches a context that gives no identifier.
  if (EVP_PKEY_CTX_get_params(context, params) != 1 || params[0].return_size == 0 ||
      params[0].return_size > sizeof algorithm) {
    return make_error(take_openssl_error("no algorithm identifier for the signature"));
  }
  return Bytes(algorithm, algorithm + params[0].return_size);
}

Bytes rsa_pkcs1_algorithm() {
  der::Builder algorithm;
  algorithm.add_sequence([&](der::Builder& alg) {
    alg.add_oid(oid::kRsaEncryption);
    alg.add_null();
  });
  return algorithm.take();
}

Result<Bytes> signature_algorithm(EVP_PKEY* public_key, DigestKind kind, bool pss) {
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> context(EVP_MD_CTX_new());
  EVP_PKEY_CTX* pctx = nullptr;
  const char* md_name = EVP_MD_get0_name(digest_md(kind));
  // A verify init needs only the public half. Nothing is verified: the context exists to be asked
  // for its identifier.
  if (!context ||
      EVP_DigestVerifyInit_ex(context.get(), &pctx, md_name, library_context(), nullptr, public_key, nullptr) != 1) {
    return make_error(take_openssl_error("cannot start a signature with the certificate's key"));
  }
  if (pss) OVLIX_TRY(set_pss_parameters(pctx, kind));
  return context_algorithm_identifier(pctx);
}

}  // namespace ovlix::crypto
