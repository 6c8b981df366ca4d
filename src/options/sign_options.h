// The signing options of one operation, read from its options document with
// that operation's defaults.
//
// Every key is read by the value-kind rules of json_values.h: a value of the
// wrong JSON type, or an empty text, counts as absent and the default
// applies. Keys that an operation does not read keep the defaults below.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "options/json_values.h"
#include "options/option_keys.h"
#include "options/placements.h"

namespace ovlix {

// The field name used when "field_name" is absent. Signing and preparing
// replace it with the branded default field name.
inline constexpr std::string_view kDefaultFieldName = "Ovlix_1";

struct SignOptions {
  Operation operation = Operation::kSignPfx;

  // Credentials and CMS (sign_pfx, sign_field, cms_pfx).
  std::string password;             // PKCS#12 password; empty when absent
  std::string hash_algo = "sha256";  // "sha384" and "sha512" select those; all else SHA-256
  bool pades = false;               // default true for sign_pfx and sign_field
  // An RSA key signs with RSASSA-PSS instead of PKCS#1 v1.5 (keys whose
  // algorithm is RSASSA-PSS always do).
  bool rsa_pss = false;

  // Signature timestamp (sign_pfx, cms_pfx; tsa_url also add_doctimestamp,
  // and for cms_pfx only when timestamp is true).
  bool timestamp = false;
  std::optional<std::string> tsa_url;  // absent: the built-in authorities
  std::optional<HttpCredentials> tsa_auth;
  // false: a failing authority is not followed by the built-in fallback
  // (read wherever tsa_url is, for every timestamp of the operation).
  bool tsa_fallback = true;

  // Long-term validation (sign_pfx); revocation is cms_pfx's embed flag.
  bool ltv = false;
  bool lta = false;
  std::optional<std::string> doc_tsa_url_given;  // "doc_tsa_url" as given
  std::optional<HttpCredentials> doc_tsa_auth_given;  // "doc_tsa_auth" as given
  bool embed_revocation = false;
  bool revocation = false;

  // Signature dictionary and field. field_name: sign_pfx, sign_field,
  // prepare, prepare_fields; reason, location: sign_pfx, sign_field, prepare;
  // certify, mode, signer_name: sign_pfx, prepare; the rest: sign_pfx (and
  // contents_size also prepare, add_doctimestamp). For prepare, reason,
  // location and signer_name are kept even when empty. An absent signer_name
  // in sign_pfx means the certificate's display name.
  int64_t certify = 0;
  std::string field_name = std::string(kDefaultFieldName);
  std::string mode = "single";
  std::optional<std::string> reason;
  std::optional<std::string> location;
  std::optional<std::string> signer_name;
  std::optional<std::string> signing_time;  // a PDF date (pdf_date.h), written verbatim
  std::vector<std::string> lock_fields;     // "*" locks every field
  uint64_t contents_size = 0;  // sign_pfx: 0 = compute; prepare, add_doctimestamp: 16384
  bool sync_output = true;     // sign_pfx into a file: wait for the disk before renaming

  // Protection (sign_pfx).
  std::optional<std::string> open_password;
  std::optional<std::string> encrypt_password;
  std::optional<std::string> owner_password;

  // Signer checks (sign_pfx). The three specific flags are read only when
  // verify is false.
  bool verify = false;
  bool verify_expiry = false;
  bool verify_crl = false;
  bool verify_ocsp = false;
  std::vector<std::string> trusted_roots;  // SHA-1 thumbprints, hexadecimal

  // Widget positions (sign_pfx, prepare, prepare_fields); empty for the
  // other operations.
  std::vector<SignaturePlacement> placements;

  // ltv or lta.
  bool ltv_effective() const { return ltv || lta; }
  // Any signer check is on.
  bool signer_checks_wanted() const { return check_expiry() || check_crl() || check_ocsp(); }
  bool check_expiry() const { return verify || verify_expiry; }
  bool check_crl() const { return verify || verify_crl; }
  bool check_ocsp() const { return verify || verify_ocsp; }
  // The DocMDP permission level 1..3 of a certification signature; nothing
  // for an approval signature.
  std::optional<int> certification_level() const;
  // Whether the signature carries a timestamp: asked for, or implied by an
  // archive timestamp (B-LTA needs both).
  bool signature_timestamp_wanted() const { return timestamp || lta; }
  // Signature timestamp authority: tsa_url; with lta and only doc_tsa_url
  // given, that one. Absent means the built-in authorities.
  const std::optional<std::string>& signature_tsa_url() const {
    return uses_doc_authority_for_signature() ? doc_tsa_url_given : tsa_url;
  }
  // Its credentials: those that go with the chosen authority.
  const std::optional<HttpCredentials>& signature_tsa_auth() const {
    return uses_doc_authority_for_signature() ? doc_tsa_auth() : tsa_auth;
  }
  // Document timestamp authority: doc_tsa_url, else tsa_url; absent means
  // the built-in authorities.
  const std::optional<std::string>& doc_tsa_url() const {
    return doc_tsa_url_given ? doc_tsa_url_given : tsa_url;
  }
  // Its credentials: doc_tsa_auth, else tsa_auth, else none.
  const std::optional<HttpCredentials>& doc_tsa_auth() const {
    return doc_tsa_auth_given ? doc_tsa_auth_given : tsa_auth;
  }
  // Owner password of output encryption: owner_password, else encrypt_password.
  const std::optional<std::string>& owner_password_effective() const {
    return owner_password ? owner_password : encrypt_password;
  }

 private:
  bool uses_doc_authority_for_signature() const { return lta && !tsa_url && doc_tsa_url_given; }
};

// Reads the keys that `op` uses from `doc` (any JSON value; a non-object has
// no keys), placements included. Values of the wrong kind count as absent;
// the one value refused is a "signing_time" that is not a PDF date:
// "signing_time: '{}' is not a PDF date (use D:YYYYMMDDHHmmSSOHH'mm', every
// field after the year optional)".
Result<SignOptions> read_sign_options(const nlohmann::json& doc, Operation op);

// parse_options_json followed by read_sign_options, with their messages.
Result<SignOptions> parse_sign_options(std::string_view text, Operation op);

// For sign_pfx: output encryption cannot be combined with ltv or lta. Other
// operations always pass.
Result<void> check_ltv_encryption(const SignOptions& options);

}  // namespace ovlix
