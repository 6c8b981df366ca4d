/*
 * Decodes certificates and answers the lookups that chain building rests on. parse_certificate is
 * the base: it yields the OpenSSL object together with both Names as DER, and the Name searches
 * compare those bytes. A match by Name proves no signature; that is left to the callers.
 */
#include "revocation/certificates.h"

#include <algorithm>
#include <climits>

#include <openssl/objects.h>
#include <openssl/x509v3.h>

namespace ovlix {
namespace {

// With a null output pointer OpenSSL allocates the buffer itself, so the bytes are copied out and
// the buffer is freed here.
Result<Bytes> name_der(const X509_NAME* name, const char* what) {
  unsigned char* out = nullptr;
  const int len = i2d_X509_NAME(name, &out);
  if (len <= 0) return make_error(crypto::take_openssl_error(what));
  Bytes der(out, out + len);
  OPENSSL_free(out);
  return der;
}

}  // namespace

Result<ParsedCertificate> parse_certificate(ByteView der) {
  if (der.empty()) return make_error("empty certificate");
  // The decoder takes its length as a long, so a larger size would not survive the cast below.
  if (der.size() > static_cast<size_t>(LONG_MAX)) return make_error("certificate too large");
  crypto::CryptoScope scope;
  // Creating the object beforehand ties it to the program's own library context; d2i_X509 then
  // fills it in instead of making a new one.
  X509* parsed = X509_new_ex(crypto::library_context(), nullptr);
  if (parsed == nullptr) return make_error(crypto::take_openssl_error("out of memory"));
  const unsigned char* p = der.data();
  if (d2i_X509(&parsed, &p, static_cast<long>(der.size())) == nullptr) {
    // d2i frees the object it was given when decoding fails.
    return make_error(crypto::take_openssl_error("not a DER X.509 certificate"));
  }
  ParsedCertificate certificate;
  // Ownership is taken before the remaining checks, so their early returns release the object.
  certificate.x509.reset(parsed);
  // The decoder moves p past what it consumed. For a 900-byte certificate in a 902-byte input p
  // stops 2 bytes short of the end, and the input is refused.
  if (p != der.data() + der.size()) return make_error("trailing data after the certificate");
  OVLIX_TRY_ASSIGN(certificate.subject,
                   name_der(X509_get_subject_name(parsed), "cannot encode the subject name"));
  OVLIX_TRY_ASSIGN(certificate.issuer,
                   name_der(X509_get_issuer_name(parsed), "cannot encode the issuer name"));
  return certificate;
}

std::string thumbprint(ByteView der) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (uint8_t b : crypto::digest(crypto::DigestKind::kSha1, der)) {
    // High half first: byte 0xAF gives "a", then "f".
    hex.push_back(digits[b >> 4]);
    hex.push_back(digits[b & 15]);
  }
  return hex;
}

std::vector<Bytes> extension_values(const ParsedCertificate& certificate, const char* dotted) {
  return extension_values(certificate.x509.get(), dotted);
}

std::vector<Bytes> extension_values(const X509* x509, const char* dotted) {
  std::vector<Bytes> values;
  // The 1 makes OpenSSL accept numeric OIDs only, not names. Text that is not an OID gives an
  // empty result, the same as an absent extension.
  ASN1_OBJECT* wanted = OBJ_txt2obj(dotted, 1);
  if (wanted == nullptr) return values;
  for (int i = 0; i < X509_get_ext_count(x509); ++i) {
    X509_EXTENSION* extension = X509_get_ext(x509, i);
    if (OBJ_cmp(X509_EXTENSION_get_object(extension), wanted) != 0) continue;
    const ASN1_OCTET_STRING* value = X509_EXTENSION_get_data(extension);
    const unsigned char* data = ASN1_STRING_get0_data(value);
    values.emplace_back(data, data + ASN1_STRING_length(value));
  }
  ASN1_OBJECT_free(wanted);
  return values;
}

std::optional<size_t> first_with_subject(const std::vector<Bytes>& candidates, ByteView name) {
  for (size_t i = 0; i < candidates.size(); ++i) {
    auto candidate = parse_certificate(candidates[i]);
    if (!candidate.ok()) continue;
    const Bytes& subject = candidate->subject;
    // Passing both end iterators makes Names of different length unequal instead of reading past
    // the shorter one.
    if (std::equal(subject.begin(), subject.end(), name.begin(), name.end())) return i;
  }
  return std::nullopt;
}

std::optional<Bytes> find_issuer(ByteView certificate, const std::vector<Bytes>& candidates) {
  auto parsed = parse_certificate(certificate);
  if (!parsed.ok()) return std::nullopt;
  // Only Names are compared, so with several candidates of the same subject the first in the list
  // wins, whichever key it holds.
  const auto index = first_with_subject(candidates, parsed->issuer);
  if (!index) return std::nullopt;
  return candidates[*index];
}

}  // namespace ovlix
