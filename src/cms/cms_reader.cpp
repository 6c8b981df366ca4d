/*
 * Pulls certificates, including those inside timestamp tokens, out of CMS signatures, recognises
 * signature containers and finds a signer's display name. collect and collect_from_signer call
 * each other: the first walks one SignedData, the second follows a signer's timestamp tokens back
 * into collect. Both append to one shared vector and stop quietly at malformed data, so callers
 * get what was found up to there.
 */
#include "cms/cms_reader.h"

#include <algorithm>

#include "base/utf8.h"
#include "cms/certificate.h"
#include "der/oids.h"
#include "cms/parsed_cms.h"
#include "crypto/openssl_support.h"
#include "der/der.h"

namespace ovlix {
namespace {

using der::Reader;

// Timestamp tokens nest SignedData inside SignedData; real files need two
// levels, hostile ones are cut off here.
constexpr int kMaxTokenDepth = 8;

void collect_from_signer(Reader signer, int depth, std::vector<Bytes>& out);

// Positions `signed_data` on the fields of the SignedData inside the DER
// ContentInfo at the start of `cms`.
bool open_signed_data(ByteView cms, Reader* signed_data) {
  Reader outer(cms), content_info, explicit_content;
  std::string type;
  return outer.read(der::kSequence, &content_info) && content_info.read_oid_text(&type) &&
         type == oid::kSignedData && content_info.read(der::context_constructed(0), &explicit_content) &&
         explicit_content.read(der::kSequence, signed_data);
}

void collect(ByteView cms, int depth, std::vector<Bytes>& out) {
  // The outermost CMS has depth 0, so levels 0 to 8 are read and a token at depth 9 is ignored.
  if (depth > kMaxTokenDepth) return;
  Reader sd;
  if (!open_signed_data(cms, &sd)) return;
  // Steps over version, digestAlgorithms and encapContentInfo, which precede the certificates.
  if (!sd.skip(der::kInteger) || !sd.skip(der::kSet) || !sd.skip(der::kSequence)) return;

  Reader certificates;
  if (sd.next_is(der::context_constructed(0)) && sd.read(der::context_constructed(0), &certificates)) {
    while (!certificates.empty()) {
      uint8_t tag = 0;
      ByteView whole;
      // A bad element ends only this inner loop; certificates already collected stay in the
      // result.
      if (!certificates.read_any(&tag, nullptr, &whole)) break;
      if (tag == der::kSequence) out.emplace_back(whole.begin(), whole.end());  // other formats are tagged
    }
  }
  if (!sd.skip_optional(der::context_constructed(1))) return;  // crls
  Reader signer_infos;
  if (!sd.read(der::kSet, &signer_infos)) return;
  while (!signer_infos.empty()) {
    Reader signer;
    if (!signer_infos.read(der::kSequence, &signer)) break;
    collect_from_signer(signer, depth, out);
  }
}

void collect_from_signer(Reader signer, int depth, std::vector<Bytes>& out) {
  // version, sid, digestAlgorithm, [0] signedAttrs, signatureAlgorithm, signature
  uint8_t tag = 0;
  // The signer identifier is read with any tag, since CMS allows either issuer and serial number
  // or a tagged key identifier.
  if (!signer.skip(der::kInteger) || !signer.read_any(&tag, nullptr) || !signer.skip(der::kSequence) ||
      !signer.skip_optional(der::context_constructed(0)) || !signer.skip(der::kSequence) ||
      !signer.skip(der::kOctetString)) {
    return;
  }
  Reader unsigned_attrs;
  // Unsigned attributes are optional, and a signer without them has no timestamp token to follow.
  if (!signer.read(der::context_constructed(1), &unsigned_attrs)) return;
  while (!unsigned_attrs.empty()) {
    Reader attribute, values;
    std::string type;
    if (!unsigned_attrs.read(der::kSequence, &attribute) || !attribute.read_oid_text(&type) ||
        !attribute.read(der::kSet, &values)) {
      return;
    }
    if (type != oid::kTimeStampToken) continue;
    while (!values.empty()) {
      ByteView token;
      if (!values.read_any(nullptr, nullptr, &token)) break;
      collect(token, depth + 1, out);
    }
  }
}

bool is_printable_string(ByteView value) {
  for (uint8_t c : value) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    std::string_view(" '()+,-./:=?").find(static_cast<char>(c)) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

// Gives an empty string for other string types, and for bytes that do not fit the type their tag
// declares.
std::string common_name_value(uint8_t tag, ByteView value) {
  if (tag == der::kUtf8String && is_valid_utf8(value)) return std::string(as_text(value));
  if (tag == der::kPrintableString && is_printable_string(value)) return std::string(as_text(value));
  return {};
}

}  // namespace

bool is_signed_data(ByteView bytes) {
  size_t used = 0;
  if (!ParsedCms::open(bytes, &used)) return false;
  // A signature may sit in a larger zero-filled buffer: a 3000-byte CMS in 8192 bytes passes if
  // the remaining 5192 are zero. One non-zero byte there fails the test.
  return std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(used), bytes.end(), [](uint8_t b) { return b == 0; });
}

// Certificates come in the order met, the outer set before those of nested tokens, and duplicates
// are kept.
std::vector<Bytes> cms_certificates(ByteView cms) {
  std::vector<Bytes> out;
  collect(cms, 0, out);
  return out;
}

std::string signer_display_name(ByteView certificate) {
  // The bytes must parse as X.509 before the name is read; otherwise the result is empty.
  if (!crypto::parse_x509(certificate)) return {};
  const std::optional<CertificateFields> fields = certificate_fields(certificate);
  if (!fields) return {};

  std::string name;
  Reader subject(fields->subject), rdns;
  if (!subject.read(der::kSequence, &rdns)) return {};
  while (!rdns.empty()) {
    Reader rdn;
    if (!rdns.read(der::kSet, &rdn)) break;
    while (!rdn.empty()) {
      Reader attribute;
      std::string type;
      uint8_t tag = 0;
      ByteView value;
      if (!rdn.read(der::kSequence, &attribute) || !attribute.read_oid_text(&type) ||
          !attribute.read_any(&tag, &value)) {
        // A malformed attribute ends the search but keeps a common name found earlier.
        return name;
      }
      // The last common name wins: CN=A followed by CN=B gives "B". A later one that
      // common_name_value rejects clears the earlier name.
      if (type == oid::kCommonName) name = common_name_value(tag, value);
    }
  }
  return name;
}

}  // namespace ovlix
