/*
 * Opens a private key on a token and signs with it. open_token_key settles the module path and
 * PIN, opens one session, logs in, finds the key and its certificate, and hands all of it to a
 * TokenKey. Signing prepares the input and mechanism for the key type, borrows a session from the
 * pool, and converts the token's answer where the signature format differs. The login belongs to
 * the token rather than to one session, so sessions opened later need no PIN, but it lasts only
 * while some session stays open.
 */
#include "pkcs11/token_key.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <mutex>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/x509.h>

#include "der/oids.h"
#include "crypto/ecdsa_value.h"
#include "crypto/openssl_support.h"
#include "der/der.h"
#include "pkcs11/pkcs11_module.h"
#include "pkcs11/pkcs11_uri.h"
#include "pkcs11/token_objects.h"
#include "pkcs11/token_slot.h"

namespace ovlix::pkcs11 {
namespace {

constexpr const char* kEd25519Oid = "1.3.101.112";

// Wipes a PIN copy when it goes out of scope.
struct CleansedText {
  std::string text;
  ~CleansedText() { OPENSSL_cleanse(text.data(), text.size()); }
};

// The PIN from pin-source: a file path or a file: URI; the first line.
Result<void> read_pin_source(const std::string& source, std::string& pin) {
  std::string path = source;
  if (path.rfind("file://", 0) == 0) {
    path.erase(0, 7);
  } else if (path.rfind("file:", 0) == 0) {
    path.erase(0, 5);
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return make_error("pkcs11 URI: the pin-source file cannot be read: " + path);
  pin.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // Cutting at either character handles both LF and CRLF files. An empty first line gives an empty
  // PIN, not an error.
  const size_t end = pin.find_first_of("\r\n");
  if (end != std::string::npos) {
    // Shrinking a string does not clear its old bytes, so the tail is wiped while it is still
    // within the string's size.
    OPENSSL_cleanse(pin.data() + end, pin.size() - end);
    pin.resize(end);
  }
  return {};
}

// The hash mechanism and MGF of CK_RSA_PKCS_PSS_PARAMS for a digest.
CK_RSA_PKCS_PSS_PARAMS pss_parameters(crypto::DigestKind kind) {
  // The third value is the salt length, equal to the digest length in bytes. Kinds without a case
  // of their own get the SHA-256 set.
  switch (kind) {
    case crypto::DigestKind::kSha384: return {CKM_SHA384, CKG_MGF1_SHA384, 48};
    case crypto::DigestKind::kSha512: return {CKM_SHA512, CKG_MGF1_SHA512, 64};
    default: return {CKM_SHA256, CKG_MGF1_SHA256, 32};
  }
}

std::string mechanism_name(CK_MECHANISM_TYPE mechanism) {
  switch (mechanism) {
    case CKM_RSA_PKCS: return "CKM_RSA_PKCS";
    case CKM_RSA_PKCS_PSS: return "CKM_RSA_PKCS_PSS";
    case CKM_ECDSA: return "CKM_ECDSA";
    case CKM_EDDSA: return "CKM_EDDSA";
  }
  return "mechanism " + std::to_string(mechanism);
}

// Codes after which a session is not reused: run_sign closes it instead of pooling it, and failure
// reports the token as removed.
bool removed(CK_RV rv) {
  return rv == CKR_DEVICE_REMOVED || rv == CKR_TOKEN_NOT_PRESENT || rv == CKR_SESSION_HANDLE_INVALID ||
         rv == CKR_SESSION_CLOSED || rv == CKR_DEVICE_ERROR;
}

// Codes meaning that key and mechanism do not go together. The session is still usable after them,
// so run_sign returns it to the pool.
bool unsupported(CK_RV rv) {
  return rv == CKR_MECHANISM_INVALID || rv == CKR_MECHANISM_PARAM_INVALID || rv == CKR_KEY_TYPE_INCONSISTENT ||
         rv == CKR_KEY_FUNCTION_NOT_PERMITTED;
}

// r || s, as CKM_ECDSA returns it, as a DER ECDSA-Sig-Value.
Result<Bytes> ecdsa_der(const Bytes& raw) {
  // The two numbers have equal width, so the length must be even: a P-256 value is 64 bytes, 32
  // for r and 32 for s.
  if (raw.empty() || raw.size() % 2 != 0) return make_error("pkcs11 sign: the token's ECDSA value has an odd length");
  std::optional<Bytes> der = crypto::ecdsa_der_from_raw(raw);
  if (!der) return make_error(crypto::take_openssl_error("pkcs11 sign: cannot encode the ECDSA value"));
  return std::move(*der);
}

// Signs from several threads at once: the fields are fixed after construction except the session
// pool, which has its own lock. The pool starts with the session that open_token_key logged in,
// and this object closes the sessions it holds.
class TokenKey final : public crypto::DeviceKey {
 public:
  TokenKey(std::shared_ptr<Module> module, FoundToken token, CK_SESSION_HANDLE logged_in, TokenPrivateKey key,
           crypto::EvpPkeyPtr public_key, std::vector<CK_MECHANISM_TYPE> mechanisms)
      : module_(std::move(module)),
        token_(std::move(token)),
        key_(std::move(key)),
        public_key_(std::move(public_key)),
        mechanisms_(std::move(mechanisms)),
        idle_{logged_in} {}

  // Closing the last session logs the token out.
  ~TokenKey() override {
    // The body runs before the fields are destroyed, so module_ still keeps the library loaded for
    // these calls.
    for (CK_SESSION_HANDLE session : idle_) module_->call().C_CloseSession(session);
  }

  Result<crypto::KeySignature> sign(crypto::DigestKind kind, ByteView data, bool rsa_pss) const override {
    crypto::CryptoScope scope;
    crypto::KeySignature out;
    CK_MECHANISM mechanism{CKM_RSA_PKCS, nullptr, 0};
    // Declared at function level because the mechanism may point to it until run_sign returns.
    CK_RSA_PKCS_PSS_PARAMS pss = pss_parameters(kind);
    Bytes input;
    if (key_.type == CKK_RSA) {
      // A certificate key restricted to RSA-PSS forces PSS even when the caller did not ask for
      // it.
      const bool use_pss = rsa_pss || EVP_PKEY_is_a(public_key_.get(), "RSA-PSS");
      input = crypto::digest(kind, data);
      if (use_pss) {
        mechanism = {CKM_RSA_PKCS_PSS, &pss, sizeof pss};
        OVLIX_TRY_ASSIGN(out.algorithm, crypto::signature_algorithm(public_key_.get(), kind, true));
      } else {
        // CKM_RSA_PKCS only pads and applies the private key, so the DigestInfo naming the hash
        // has to be built here. For SHA-256 it is 51 bytes: 19 of DER, then the 32-byte digest.
        input = digest_info(kind, input);
        out.algorithm = crypto::rsa_pkcs1_algorithm();
      }
    } else if (key_.type == CKK_EC) {
      // CKM_ECDSA does no hashing of its own and expects the finished digest.
      mechanism.mechanism = CKM_ECDSA;
      input = crypto::digest(kind, data);
      OVLIX_TRY_ASSIGN(out.algorithm, crypto::signature_algorithm(public_key_.get(), kind, false));
    } else {
      // Ed25519 signs the message itself; CMS pairs it with SHA-512.
      if (kind != crypto::DigestKind::kSha512) {
        return make_error("pkcs11 sign: an Ed25519 key signs with SHA-512 (set hash_algo to \"sha512\")");
      }
      mechanism.mechanism = CKM_EDDSA;
      input.assign(data.begin(), data.end());
      der::Builder algorithm;
      // The identifier holds the OID alone; Ed25519 takes no parameters field, not even a NULL.
      algorithm.add_sequence([](der::Builder& alg) { alg.add_oid(kEd25519Oid); });
      out.algorithm = algorithm.take();
    }
    // Checked against the list read at opening, before a session is taken, so an unsupported
    // mechanism costs no call to the token.
    if (std::find(mechanisms_.begin(), mechanisms_.end(), mechanism.mechanism) == mechanisms_.end()) {
      return make_error("pkcs11 sign: " + mechanism_name(mechanism.mechanism) + " is not supported by the key (token \"" +
                        token_.label + "\" does not offer it)");
    }
    OVLIX_TRY_ASSIGN(Bytes value, run_sign(mechanism, input));
    if (key_.type == CKK_EC) {
      OVLIX_TRY_ASSIGN(out.value, ecdsa_der(value));
    } else {
      out.value = std::move(value);
    }
    return out;
  }

 private:
  static Bytes digest_info(crypto::DigestKind kind, const Bytes& digest) {
    der::Builder b;
    b.add_sequence([&](der::Builder& info) {
      info.add_sequence([&](der::Builder& alg) {
        alg.add_oid(crypto::digest_oid(kind));
        alg.add_null();
      });
      info.add_octet_string(digest);
    });
    return b.take();
  }

  // Reuses the session returned last, or opens a new one when the pool is empty, so the pool grows
  // to the largest number of calls that ran together. A session taken here must be given back or
  // closed by the caller.
  Result<CK_SESSION_HANDLE> take_session() const {
    {
      const std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        const CK_SESSION_HANDLE session = idle_.back();
        idle_.pop_back();
        return session;
      }
    }
    // Opened outside the lock, so a slow token does not hold up threads that return or reuse
    // sessions.
    CK_SESSION_HANDLE session = 0;
    const CK_RV rv = module_->call().C_OpenSession(token_.slot, CKF_SERIAL_SESSION, nullptr, nullptr, &session);
    if (rv != CKR_OK) return failure("C_OpenSession", rv);
    return session;
  }

  // Keeping the session open, rather than closing it after each call, also keeps the login alive.
  void give_back(CK_SESSION_HANDLE session) const {
    const std::lock_guard lock(mutex_);
    idle_.push_back(session);
  }

  Error failure(const char* call, CK_RV rv) const {
    if (removed(rv)) {
      return make_error("pkcs11 sign: token \"" + token_.label + "\" was removed during the call (" + rv_name(rv) + ")");
    }
    if (rv == CKR_USER_NOT_LOGGED_IN) {
      return make_error("pkcs11 sign: token \"" + token_.label + "\" is no longer logged in; open the signer again");
    }
    return make_error(std::string("pkcs11 sign: ") + call + " failed (" + rv_name(rv) + ")");
  }

  Result<Bytes> run_sign(CK_MECHANISM& mechanism, Bytes& input) const {
    OVLIX_TRY_ASSIGN(const CK_SESSION_HANDLE session, take_session());
    CK_RV rv = module_->call().C_SignInit(session, &mechanism, key_.handle);
    Bytes value(1024);  // above any RSA-8192 or P-521 value: one C_Sign call
    CK_ULONG length = value.size();
    // A failed C_SignInit skips signing but still passes through the session handling below, so
    // the session is not lost.
    if (rv == CKR_OK) rv = module_->call().C_Sign(session, input.data(), input.size(), value.data(), &length);
    // This code leaves the signing operation active and puts the needed size in length, so C_Sign
    // can be repeated without a second C_SignInit.
    if (rv == CKR_BUFFER_TOO_SMALL) {
      value.resize(length);
      rv = module_->call().C_Sign(session, input.data(), input.size(), value.data(), &length);
    }
    // The session is settled before any error is returned; an earlier return would leak it.
    if (removed(rv)) {
      module_->call().C_CloseSession(session);
    } else {
      give_back(session);
    }
    if (unsupported(rv)) {
      return make_error("pkcs11 sign: " + mechanism_name(mechanism.mechanism) + " is not supported by the key (" +
                        rv_name(rv) + ")");
    }
    if (rv != CKR_OK) return failure("C_Sign", rv);
    // length now holds the real size, for example 256 of the 1024 bytes for RSA-2048.
    value.resize(length);
    return value;
  }

  // Declared first and so destroyed last: the library outlives the other fields.
  std::shared_ptr<Module> module_;
  FoundToken token_;
  TokenPrivateKey key_;
  // Taken from the certificate. It selects the algorithm identifier and PSS use; the signature
  // itself is made on the token.
  crypto::EvpPkeyPtr public_key_;
  std::vector<CK_MECHANISM_TYPE> mechanisms_;
  // Guards idle_ alone. Both are mutable because sign is const.
  mutable std::mutex mutex_;
  // Open sessions that no call is using; one in use is absent from here until it is given back.
  mutable std::vector<CK_SESSION_HANDLE> idle_;
};

// The certificate's public key, checked against the token key's type (and,
// for RSA, its modulus): a certificate for another key would make
// signatures no one can verify.
Result<crypto::EvpPkeyPtr> certificate_key(const Bytes& certificate, const TokenPrivateKey& key) {
  crypto::X509Ptr parsed = crypto::parse_x509(certificate);
  if (!parsed) return make_error("pkcs11: the signer certificate is not valid DER");
  crypto::EvpPkeyPtr public_key(X509_get_pubkey(parsed.get()));
  if (!public_key) return make_error(crypto::take_openssl_error("pkcs11: the signer certificate's key is unreadable"));
  const char* type = EVP_PKEY_get0_type_name(public_key.get());
  const bool rsa = EVP_PKEY_is_a(public_key.get(), "RSA") || EVP_PKEY_is_a(public_key.get(), "RSA-PSS");
  const bool fits = (key.type == CKK_RSA && rsa) || (key.type == CKK_EC && EVP_PKEY_is_a(public_key.get(), "EC")) ||
                    (key.type == CKK_EC_EDWARDS && EVP_PKEY_is_a(public_key.get(), "ED25519"));
  if (!fits) {
    // Tells a key type that cannot sign here from a supported one whose certificate belongs to
    // another kind of key.
    if (key.type != CKK_RSA && key.type != CKK_EC && key.type != CKK_EC_EDWARDS) {
      return make_error("pkcs11 key: unsupported key type " + std::to_string(key.type) +
                        " (RSA, EC and Ed25519 keys sign)");
    }
    return make_error(std::string("pkcs11: the certificate's key (") + (type ? type : "unknown") +
                      ") is not the token key");
  }
  // The modulus is empty when the token did not give it; the types alone are compared then.
  if (key.type == CKK_RSA && !key.modulus.empty()) {
    BIGNUM* n = nullptr;
    bool same = false;
    if (EVP_PKEY_get_bn_param(public_key.get(), OSSL_PKEY_PARAM_RSA_N, &n) == 1) {
      Bytes modulus(static_cast<size_t>(BN_num_bytes(n)));
      BN_bn2bin(n, modulus.data());
      // BN_bn2bin writes no leading zeros, but a token may store some: 00 c3 ... and c3 ... are
      // the same number, so they are stripped before comparing.
      Bytes token_modulus = key.modulus;
      while (!token_modulus.empty() && token_modulus.front() == 0) token_modulus.erase(token_modulus.begin());
      same = modulus == token_modulus;
    }
    // n is still null if the parameter could not be read; BN_free accepts that, and same stays
    // false, so the key is refused.
    BN_free(n);
    if (!same) return make_error("pkcs11: the certificate's key (RSA) is not the token key (the moduli differ)");
  }
  return public_key;
}

Result<std::vector<CK_MECHANISM_TYPE>> mechanisms_of(const Module& module, CK_SLOT_ID slot) {
  // The first call, with a null list, asks only for the count; the second fills the list. The
  // final resize drops entries the second call did not fill.
  CK_ULONG count = 0;
  CK_RV rv = module.call().C_GetMechanismList(slot, nullptr, &count);
  std::vector<CK_MECHANISM_TYPE> list(count);
  if (rv == CKR_OK && count > 0) rv = module.call().C_GetMechanismList(slot, list.data(), &count);
  if (rv != CKR_OK) return make_error("pkcs11: C_GetMechanismList failed (" + rv_name(rv) + ")");
  list.resize(count);
  return list;
}

}  // namespace

TokenRequest::~TokenRequest() { OPENSSL_cleanse(pin.data(), pin.size()); }

Result<TokenCredentials> open_token_key(const TokenRequest& request) {
  crypto::CryptoScope scope;
  OVLIX_TRY_ASSIGN(const Pkcs11Uri uri, parse_pkcs11_uri(request.uri));
  if (uri.module_name) {
    return make_error("pkcs11 URI: module-name is not searched for; give the module's path (pkcs11_module)");
  }
  std::string module_path = request.module_path;
  // The caller's path wins over the URI's. When both are given they must be the same text, or the
  // request is refused.
  if (module_path.empty() && uri.module_path) module_path = *uri.module_path;
  if (!request.module_path.empty() && uri.module_path && *uri.module_path != request.module_path) {
    return make_error("pkcs11 URI: module-path names another module than pkcs11_module");
  }
  CleansedText pin{request.pin};
  // The PIN comes from the request, then pin-value, then pin-source; a later source is read only
  // while the PIN is still empty.
  if (pin.text.empty() && uri.pin_value) pin.text = *uri.pin_value;
  if (pin.text.empty() && uri.pin_source) OVLIX_TRY(read_pin_source(*uri.pin_source, pin.text));

  OVLIX_TRY_ASSIGN(std::shared_ptr<Module> module, Module::load(module_path));
  OVLIX_TRY_ASSIGN(FoundToken token, find_token(*module, uri));
  CK_SESSION_HANDLE session = 0;
  if (CK_RV rv = module->call().C_OpenSession(token.slot, CKF_SERIAL_SESSION, nullptr, nullptr, &session);
      rv != CKR_OK) {
    return make_error("pkcs11: cannot open a session on token \"" + token.label + "\" (" + rv_name(rv) + ")");
  }
  // Until the key owns the session, a failure closes it (and logs out).
  struct SessionGuard {
    const Module& module;
    CK_SESSION_HANDLE session;
    bool kept = false;
    // The guard is declared after module and so runs first, while the library is still loaded.
    ~SessionGuard() {
      if (!kept) module.call().C_CloseSession(session);
    }
  } guard{*module, session};

  OVLIX_TRY(log_in(*module, token, session, pin.text));
  // Must follow the login: a token shows its private objects only to a logged-in user.
  OVLIX_TRY_ASSIGN(TokenPrivateKey key, find_private_key(*module, session, uri, token.label));
  std::vector<Bytes> certificates = request.certificates;
  if (certificates.empty()) {
    OVLIX_TRY_ASSIGN(certificates, token_certificates(*module, session, key, token.label));
  }
  // front() is valid here: the request's list was not empty, or token_certificates returned at
  // least the key's own certificate.
  OVLIX_TRY_ASSIGN(crypto::EvpPkeyPtr public_key, certificate_key(certificates.front(), key));
  OVLIX_TRY_ASSIGN(std::vector<CK_MECHANISM_TYPE> mechanisms, mechanisms_of(*module, token.slot));

  TokenCredentials out;
  out.certificate = certificates.front();
  out.chain.assign(certificates.begin() + 1, certificates.end());
  // From here the TokenKey's pool owns the session; without this the guard would close it on
  // return, under the new key.
  guard.kept = true;
  out.key = std::make_shared<TokenKey>(std::move(module), std::move(token), session, std::move(key),
                                       std::move(public_key), std::move(mechanisms));
  return out;
}

}  // namespace ovlix::pkcs11
