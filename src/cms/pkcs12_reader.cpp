// The PKCS#12 path of credential loading: verifies the file's MAC, walks the
// authenticated safes and their bags in file order, and keeps the first
// private key with every certificate of the file.
#include <algorithm>
#include <climits>
#include <memory>
#include <optional>

#include <openssl/err.h>
#include <openssl/pkcs12.h>

#include "cms/credentials.h"
#include "cms/key_derivation_cost.h"
#include "crypto/openssl_handles.h"
#include "crypto/openssl_support.h"
#include "crypto/signing_key.h"
#include "der/der.h"

namespace ovlix {
namespace {

// Freeing a key bag clears its key octets (see crypto::SafeBagStackPtr).
using SafeBagsPtr = crypto::SafeBagStackPtr;

// The password in the form that opened the MAC: as given, or NULL for an
// empty password when the file was made that way.
struct Password {
  const char* text;
  int length;
};

// What the walk collects: the first private key and every certificate.
struct Contents {
  std::optional<SecretBytes> key;
  std::vector<Bytes> certificates;
};

Error failure(const std::string& description) { return with_prefix("pkcs12", description); }

// Key derivation rounds spent on one file so far (see key_derivation_cost.h).
class DerivationBudget {
 public:
  Result<void> spend(uint64_t rounds) {
    if (rounds > kMaxKeyDerivationRounds - spent_) {
      return failure("key derivation iteration counts too high (more than " +
                     std::to_string(kMaxKeyDerivationRounds) + " in all)");
    }
    spent_ += rounds;
    return {};
  }

 private:
  uint64_t spent_ = 0;
};

Result<Password> verify_mac(PKCS12* p12, std::string_view password, DerivationBudget& budget) {
  if (password.size() > static_cast<size_t>(INT_MAX)) return failure("password too long");
  Password given{password.empty() ? "" : password.data(), static_cast<int>(password.size())};
  if (!PKCS12_mac_present(p12)) return given;
  // Up to two derivations below.
  const uint64_t rounds = mac_rounds(p12);
  OVLIX_TRY(budget.spend(rounds));
  if (password.empty()) OVLIX_TRY(budget.spend(rounds));
  if (PKCS12_verify_mac(p12, given.text, given.length) == 1) return given;
  // Some writers derive the MAC of a password-less file from no password at
  // all rather than from the empty one; OpenSSL's own reader tries both.
  if (password.empty() && ERR_peek_error() == 0 && PKCS12_verify_mac(p12, nullptr, 0) == 1)
    return Password{nullptr, 0};
  // A plain mismatch queues no error; anything queued is a real fault.
  if (ERR_peek_error() != 0) return failure(crypto::take_openssl_error("MAC verification failed"));
  return failure("MAC verification failed (wrong password?)");
}

// Decrypts password-based encrypted octets into a buffer that is wiped on release.
Result<SecretBytes> pbe_decrypt(const X509_ALGOR* algorithm, const ASN1_OCTET_STRING* data,
                                const Password& password, DerivationBudget& budget) {
  OVLIX_TRY(budget.spend(key_derivation_rounds(algorithm)));
  // PKCS#12's own schemes (before PBES2) often use RC2: the legacy
  // algorithms come first for them, and for any other scheme that fails
  // without them.
  if (OBJ_obj2nid(algorithm->algorithm) != NID_pbes2) crypto::load_legacy_algorithms();
  unsigned char* out = nullptr;
  int out_length = 0;
  const auto decrypt = [&] {
    return PKCS12_pbe_crypt_ex(algorithm, password.text, password.length, ASN1_STRING_get0_data(data),
                               ASN1_STRING_length(data), &out, &out_length, 0, crypto::library_context(),
                               nullptr) != nullptr;
  };
  bool decrypted = decrypt();
  if (!decrypted && crypto::load_legacy_algorithms()) {
    ERR_clear_error();
    decrypted = decrypt();
  }
  if (!decrypted) return failure(crypto::take_openssl_error("decryption failed"));
  SecretBytes plain(Bytes(out, out + out_length));
  OPENSSL_clear_free(out, static_cast<size_t>(out_length));
  return plain;
}

// The DER of an unencrypted key bag's PrivateKeyInfo.
Result<SecretBytes> key_bag_bytes(const PKCS12_SAFEBAG* bag) {
  const PKCS8_PRIV_KEY_INFO* info = PKCS12_SAFEBAG_get0_p8inf(bag);
  const int length = info ? i2d_PKCS8_PRIV_KEY_INFO(info, nullptr) : 0;
  if (length <= 0) return failure("malformed key bag");
  Bytes der(static_cast<size_t>(length));
  unsigned char* p = der.data();
  i2d_PKCS8_PRIV_KEY_INFO(info, &p);
  return SecretBytes(std::move(der));
}

Result<SecretBytes> shrouded_key_bag_bytes(const PKCS12_SAFEBAG* bag, const Password& password,
                                           DerivationBudget& budget) {
  const X509_SIG* sealed = PKCS12_SAFEBAG_get0_pkcs8(bag);
  if (sealed == nullptr) return failure("malformed shrouded key bag");
  const X509_ALGOR* algorithm = nullptr;
  const ASN1_OCTET_STRING* data = nullptr;
  X509_SIG_get0(sealed, &algorithm, &data);
  return pbe_decrypt(algorithm, data, password, budget);
}

// The certificate octets of an x509Certificate bag, exactly as stored:
// SafeBag ::= SEQUENCE { bagId, [0] EXPLICIT CertBag SEQUENCE { certId,
// [0] EXPLICIT OCTET STRING }, attributes }.
Result<Bytes> certificate_bag_bytes(const PKCS12_SAFEBAG* bag) {
  const int length = i2d_PKCS12_SAFEBAG(bag, nullptr);
  if (length <= 0) return failure("malformed certificate bag");
  Bytes encoded(static_cast<size_t>(length));
  unsigned char* p = encoded.data();
  i2d_PKCS12_SAFEBAG(bag, &p);

  der::Reader outer(encoded), safe_bag, value, cert_bag, cert_value;
  ByteView octets;
  if (!outer.read(der::kSequence, &safe_bag) || !safe_bag.skip(der::kOid) ||
      !safe_bag.read(der::context_constructed(0), &value) ||
      !value.read(der::kSequence, &cert_bag) || !cert_bag.skip(der::kOid) ||
      !cert_bag.read(der::context_constructed(0), &cert_value) ||
      !cert_value.read(der::kOctetString, &octets))
    return failure("malformed certificate bag");
  return to_bytes(octets);
}

Result<void> read_bags(const STACK_OF(PKCS12_SAFEBAG)* bags, const Password& password,
                       Contents& contents, DerivationBudget& budget) {
  for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags); ++i) {
    const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags, i);
    switch (PKCS12_SAFEBAG_get_nid(bag)) {
      case NID_keyBag:
        if (!contents.key) {
          OVLIX_TRY_ASSIGN(contents.key, key_bag_bytes(bag));
        }
        break;
      case NID_pkcs8ShroudedKeyBag:
        if (!contents.key) {
          OVLIX_TRY_ASSIGN(contents.key, shrouded_key_bag_bytes(bag, password, budget));
        }
        break;
      case NID_certBag:
        if (PKCS12_SAFEBAG_get_bag_nid(bag) == NID_x509Certificate) {
          OVLIX_TRY_ASSIGN(Bytes certificate, certificate_bag_bytes(bag));
          contents.certificates.push_back(std::move(certificate));
        }
        break;
      case NID_safeContentsBag:
        OVLIX_TRY(read_bags(PKCS12_SAFEBAG_get0_safes(bag), password, contents, budget));
        break;
      default:  // CRLs, secrets and unknown bags carry nothing we use
        break;
    }
  }
  return {};
}

// The bags of one authenticated safe: plain data, or password-encrypted data
// that holds a DER SafeContents once decrypted.
Result<SafeBagsPtr> unpack_safe(PKCS7* safe, const Password& password, DerivationBudget& budget) {
  switch (OBJ_obj2nid(safe->type)) {
    case NID_pkcs7_data: {
      SafeBagsPtr bags(PKCS12_unpack_p7data(safe));
      if (!bags) return failure(crypto::take_openssl_error("malformed safe contents"));
      return bags;
    }
    case NID_pkcs7_encrypted: {
      const PKCS7_ENC_CONTENT* content = safe->d.encrypted ? safe->d.encrypted->enc_data : nullptr;
      if (content == nullptr || content->enc_data == nullptr)
        return failure("encrypted safe contents without data");
      OVLIX_TRY_ASSIGN(const SecretBytes plain,
                       pbe_decrypt(content->algorithm, content->enc_data, password, budget));
      const unsigned char* p = plain.bytes().data();
      SafeBagsPtr bags(reinterpret_cast<STACK_OF(PKCS12_SAFEBAG)*>(
          ASN1_item_d2i(nullptr, &p, static_cast<long>(plain.bytes().size()),
                        ASN1_ITEM_rptr(PKCS12_SAFEBAGS))));
      if (!bags) return failure("malformed encrypted safe contents (wrong password?)");
      return bags;
    }
    default:
      return failure("unsupported safe contents type (only password privacy is supported)");
  }
}

Result<Contents> read_pfx(ByteView input, std::string_view password) {
  const unsigned char* p = input.data();
  const long length = static_cast<long>(std::min<size_t>(input.size(), LONG_MAX));
  crypto::Pkcs12Ptr p12(d2i_PKCS12(nullptr, &p, length));
  if (!p12) return failure("not a PKCS#12 file");
  if (p != input.data() + input.size()) return failure("not a PKCS#12 file (trailing data)");

  DerivationBudget budget;
  OVLIX_TRY_ASSIGN(const Password form, verify_mac(p12.get(), password, budget));
  crypto::Pkcs7StackPtr safes(PKCS12_unpack_authsafes(p12.get()));
  if (!safes) return failure(crypto::take_openssl_error("malformed authenticated safes"));

  Contents contents;
  for (int i = 0; i < sk_PKCS7_num(safes.get()); ++i) {
    OVLIX_TRY_ASSIGN(const SafeBagsPtr bags, unpack_safe(sk_PKCS7_value(safes.get(), i), form, budget));
    OVLIX_TRY(read_bags(bags.get(), form, contents, budget));
  }
  return contents;
}

}  // namespace

Result<Credentials> load_pkcs12(ByteView input, std::string_view password) {
  crypto::CryptoScope scope;
  ERR_clear_error();
  OVLIX_TRY_ASSIGN(Contents contents, read_pfx(input, password));
  if (!contents.key || contents.certificates.empty())
    return make_error("no private key chain in pfx");

  auto key = crypto::private_key_from_pkcs8(contents.key->view());
  if (!key.ok()) return with_prefix("key", key.message());
  auto key_info = crypto::public_key_info(key->get());
  if (!key_info.ok()) return with_prefix("spki", key_info.message());

  Credentials credentials;
  if (!select_leaf(*key_info, std::move(contents.certificates), credentials))
    return make_error("no leaf cert matching the private key");
  credentials.private_key = std::move(*contents.key);
  return credentials;
}

}  // namespace ovlix
