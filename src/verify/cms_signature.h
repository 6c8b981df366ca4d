// Checking one CMS SignedData against the bytes it signs: the digest of the
// signed bytes against the messageDigest attribute, and the signer's
// signature value, both with OpenSSL's CMS functions. Also reads what the
// rest of verification needs from it: the signer's certificate, the other
// certificates, the claimed signing time, the signature timestamp token
// and the revocation data of the Adobe revocation attribute.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "verify/trust_chain.h"

namespace ovlix::verify {

struct CmsCheck {
  std::string error;               // why the value could not be checked at all; "" otherwise
  X509Handle signer;               // null when the signer's certificate is not in the CMS
  X509StackPtr certificates;       // every certificate of the CMS
  std::string digest_algorithm;    // "sha256", ...
  std::string signature_algorithm; // "rsaEncryption", "ecdsa-with-SHA256", ...
  bool digest_matches = false;     // the signed bytes' digest is the one the signer signed
  bool signature_valid = false;    // the signature value verifies with the signer's key
  std::string integrity_problem;   // what failed, for the report
  // The value verifies, but its algorithms break a rule of their own
  // ("Ed448 signatures use SHAKE256 as message digest, not sha512"): not a
  // forgery, not acceptable either.
  std::string algorithm_problem;
  // The SignedData breaks a rule of its sub-filter (a detached one that
  // carries encapsulated content).
  std::string format_problem;
  // A deviation read as its writer meant it (a signature algorithm given as
  // the digest algorithm); reported, the verdict unchanged.
  std::string format_note;
  std::optional<int64_t> signing_time;  // the signingTime attribute
  bool signing_certificate_attribute = false;  // ESS signing-certificate (v1 or v2)
  Bytes signature_value;           // input of the signature timestamp's imprint
  std::optional<Bytes> timestamp_token;  // DER ContentInfo of the signature timestamp
  std::vector<Bytes> crls;         // from the revocation attribute
  std::vector<Bytes> ocsp_responses;
  std::optional<Bytes> encapsulated;  // eContent of a non-detached value (timestamp tokens, pkcs7.sha1)

  // No algorithm or format problem: the signature is acceptable if intact.
  bool acceptable() const { return algorithm_problem.empty() && format_problem.empty(); }
};

// What a signature's sub-filter says of the SignedData's encapsulated
// content: nothing (an unknown sub-filter), that there is none (the
// detached ones), or that it is the SHA-1 digest of the signed bytes, which
// the signature then covers (adbe.pkcs7.sha1).
enum class Encapsulation { kUnstated, kNone, kSha1Digest };
Encapsulation encapsulation_of(const std::string& sub_filter);

// `contents` is the DER value, zero padding allowed after it. `signed_bytes`
// is what the byte range covers.
CmsCheck check_cms(ByteView contents, const ByteParts& signed_bytes, Encapsulation encapsulation);

// The DER value at the start of `contents`, without its zero padding.
ByteView der_value(ByteView contents);

}  // namespace ovlix::verify
