/*
 * Reads service URLs out of two certificate extensions by walking their DER element by element.
 * The walkers are strict about structure and lenient about content: a malformed element discards
 * all URLs of its extension, while well-formed names of other kinds are passed over. The public
 * functions differ in the form of certificate they accept and in the access method they ask for,
 * and they end in one of the two walkers. No request is made here, and a URL is not checked beyond
 * its first four letters.
 */
#include "revocation/service_locations.h"

#include "der/der.h"

namespace ovlix {
namespace {

using der::Reader;

constexpr char kCrlDistributionPoints[] = "2.5.29.31";
constexpr char kAuthorityInfoAccess[] = "1.3.6.1.5.5.7.1.1";
constexpr char kAccessOcsp[] = "1.3.6.1.5.5.7.48.1";
constexpr char kAccessCaIssuers[] = "1.3.6.1.5.5.7.48.2";

// GeneralName uniformResourceIdentifier: [6] IMPLICIT IA5String.
constexpr uint8_t kUriTag = der::context_primitive(6);

bool is_http_uri(uint8_t tag, ByteView value) {
  return tag == kUriTag && value.size() >= 4 && as_text(value).substr(0, 4) == "http";
}

// Appends the HTTP URIs of one DistributionPoint:
//   SEQUENCE { distributionPoint [0] EXPLICIT DistributionPointName OPTIONAL,
//              reasons [1] IMPLICIT BIT STRING OPTIONAL,
//              cRLIssuer [2] IMPLICIT GeneralNames OPTIONAL }
//   DistributionPointName ::= CHOICE { fullName [0] IMPLICIT GeneralNames,
//                                      nameRelativeToCRLIssuer [1] ... }
bool read_distribution_point(Reader point, std::vector<std::string>& urls) {
  // A point that has only reasons or a cRLIssuer adds no URL and still decodes. Returning false
  // means malformed, not that no URL was found.
  if (point.next_is(der::context_constructed(0))) {
    Reader name;
    uint8_t tag = 0;
    ByteView choice;
    // The EXPLICIT wrapper must hold exactly one element: read_any takes the chosen name, and
    // name.empty() refuses a second one.
    if (!point.read(der::context_constructed(0), &name) || !name.read_any(&tag, &choice) ||
        !name.empty()) {
      return false;
    }
    // A fullName may give several locations for the same CRL. Each is tested by itself, so one
    // ldap and one http name add one URL.
    if (tag == der::context_constructed(0)) {
      Reader general_names(choice);
      while (!general_names.empty()) {
        uint8_t name_tag = 0;
        ByteView value;
        if (!general_names.read_any(&name_tag, &value)) return false;
        if (is_http_uri(name_tag, value)) urls.emplace_back(as_text(value));
      }
    } else if (tag != der::context_constructed(1)) {
      // Tag [1], a relative name, is a valid choice that holds no URL and passes; any tag other
      // than [0] and [1] makes the point malformed.
      return false;
    }
  }
  // The optional fields are tried in the order of the SEQUENCE, so empty() refuses unknown fields
  // and also known ones that come out of order.
  return point.skip_optional(der::context_primitive(1)) &&
         point.skip_optional(der::context_constructed(2)) && point.empty();
}

// The HTTP URIs of one CRL distribution points extension value; nothing
// when any part of it does not decode.
std::vector<std::string> distribution_point_urls(ByteView value) {
  Reader outer(value), points;
  if (!outer.read(der::kSequence, &points) || !outer.empty()) return {};
  std::vector<std::string> urls;
  while (!points.empty()) {
    Reader point;
    // A failure also drops what earlier points added: two sound points followed by a broken third
    // give an empty list.
    if (!points.read(der::kSequence, &point) || !read_distribution_point(point, urls)) return {};
  }
  return urls;
}

// The HTTP URIs for `method` in the first Authority Information Access
// extension, in order: SEQUENCE OF SEQUENCE { accessMethod OID,
// accessLocation GeneralName }. The whole extension must decode.
std::vector<std::string> access_locations(const X509* certificate, const char* method) {
  const std::vector<Bytes> values = extension_values(certificate, kAuthorityInfoAccess);
  if (values.empty()) return {};
  Reader outer(values.front()), descriptions;
  if (!outer.read(der::kSequence, &descriptions) || !outer.empty()) return {};
  std::vector<std::string> found;
  while (!descriptions.empty()) {
    Reader description;
    std::string oid;
    uint8_t tag = 0;
    ByteView location;
    // Entries are decoded before their method is looked at, so a broken caIssuers entry hides the
    // OCSP URLs as well.
    if (!descriptions.read(der::kSequence, &description) || !description.read_oid_text(&oid) ||
        !description.read_any(&tag, &location) || !description.empty()) {
      return {};
    }
    // The URL is copied into a string because location is a view of bytes held by values, which is
    // destroyed on return.
    if (oid == method && is_http_uri(tag, location)) found.emplace_back(as_text(location));
  }
  return found;
}

std::optional<std::string> first_access_location(const X509* certificate, const char* method) {
  std::vector<std::string> all = access_locations(certificate, method);
  if (all.empty()) return std::nullopt;
  return std::move(all.front());
}

}  // namespace

std::vector<std::string> crl_urls(const ParsedCertificate& certificate) {
  return crl_urls(certificate.x509.get());
}

std::vector<std::string> crl_urls(const X509* certificate) {
  std::vector<std::string> urls;
  for (const Bytes& value : extension_values(certificate, kCrlDistributionPoints)) {
    for (std::string& url : distribution_point_urls(value)) urls.push_back(std::move(url));
  }
  return urls;
}

std::vector<std::string> crl_urls(ByteView certificate) {
  auto parsed = parse_certificate(certificate);
  if (!parsed.ok()) return {};
  // parsed keeps the X509 alive during this call; the returned strings are their own copies and do
  // not depend on it.
  return crl_urls(*parsed);
}

std::vector<std::string> ocsp_urls(const X509* certificate) {
  return access_locations(certificate, kAccessOcsp);
}

std::optional<std::string> ocsp_url(const ParsedCertificate& certificate) {
  return first_access_location(certificate.x509.get(), kAccessOcsp);
}

std::optional<std::string> ocsp_url(ByteView certificate) {
  auto parsed = parse_certificate(certificate);
  if (!parsed.ok()) return std::nullopt;
  return ocsp_url(*parsed);
}

std::optional<std::string> ca_issuers_url(const ParsedCertificate& certificate) {
  return first_access_location(certificate.x509.get(), kAccessCaIssuers);
}

}  // namespace ovlix
