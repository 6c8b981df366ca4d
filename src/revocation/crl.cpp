#include "revocation/crl.h"

#include <algorithm>

#include "cms/certificate.h"
#include "der/der.h"
#include "revocation/service_locations.h"

namespace ovlix {
namespace {

using der::Reader;

bool skip_time(Reader& in) {
  return in.skip(der::kUtcTime) || in.skip(der::kGeneralizedTime);
}

bool next_is_time(const Reader& in) {
  return in.next_is(der::kUtcTime) || in.next_is(der::kGeneralizedTime);
}

}  // namespace

CrlListing crl_listing(ByteView crl, ByteView serial) {
  Reader outer(crl), list, tbs;
  if (!outer.read(der::kSequence, &list) || !outer.empty() || !list.read(der::kSequence, &tbs) ||
      !list.skip(der::kSequence) || !list.skip(der::kBitString) || !list.empty()) {
    return CrlListing::kUndecodable;
  }
  if (!tbs.skip_optional(der::kInteger) ||  // version
      !tbs.skip(der::kSequence) ||          // signature
      !tbs.skip(der::kSequence) ||          // issuer
      !skip_time(tbs) ||                    // thisUpdate
      (next_is_time(tbs) && !skip_time(tbs))) {
    return CrlListing::kUndecodable;
  }
  bool listed = false;
  if (tbs.next_is(der::kSequence)) {
    Reader entries;
    if (!tbs.read(der::kSequence, &entries)) return CrlListing::kUndecodable;
    while (!entries.empty()) {
      // SEQUENCE { userCertificate INTEGER, revocationDate Time,
      //            crlEntryExtensions Extensions OPTIONAL }
      Reader entry;
      ByteView number;
      if (!entries.read(der::kSequence, &entry) || !entry.read(der::kInteger, &number) ||
          !skip_time(entry) || !entry.skip_optional(der::kSequence) || !entry.empty()) {
        return CrlListing::kUndecodable;
      }
      if (std::equal(number.begin(), number.end(), serial.begin(), serial.end())) listed = true;
    }
  }
  if (!tbs.skip_optional(der::context_constructed(0)) || !tbs.empty()) return CrlListing::kUndecodable;
  return listed ? CrlListing::kListed : CrlListing::kNotListed;
}

Result<void> crl_check(ByteView certificate, const NetworkAccess& network) {
  const auto fields = certificate_fields(certificate);
  if (!fields) return {};
  Reader serial_element(fields->serial);
  ByteView serial;
  if (!serial_element.read(der::kInteger, &serial)) return {};

  for (const std::string& url : crl_urls(certificate)) {
    auto body = network.get(url);
    if (!body.ok()) continue;
    switch (crl_listing(*body, serial)) {
      case CrlListing::kUndecodable:
        continue;
      case CrlListing::kListed:
        return make_error("signer certificate is REVOKED (CRL): listed in CRL");
      case CrlListing::kNotListed:
        return {};
    }
  }
  return {};
}

}  // namespace ovlix
