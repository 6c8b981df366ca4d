#include "revocation/crl.h"

#include <algorithm>

#include "cms/certificate.h"
#include "der/der.h"
#include "revocation/certificates.h"
#include "revocation/chain.h"
#include "revocation/checked_answers.h"
#include "revocation/service_locations.h"
#include "revocation/signer_check.h"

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

namespace {

// The issuer of `certificate`: from `chain`, else from its caIssuers
// location; nothing when neither has it.
std::optional<Bytes> issuer_for_crl(ByteView certificate, const std::vector<Bytes>& chain,
                                    const NetworkAccess& network) {
  auto issuer = find_issuer(certificate, chain);
  if (issuer && !std::equal(issuer->begin(), issuer->end(), certificate.begin(), certificate.end())) {
    return issuer;
  }
  auto parsed = parse_certificate(certificate);
  if (!parsed.ok() || parsed->subject == parsed->issuer) return std::nullopt;
  const auto url = ca_issuers_url(*parsed);
  if (!url) return std::nullopt;
  auto body = network.get(*url);
  if (!body.ok()) return std::nullopt;
  return issuer_from_download(*body, parsed->issuer);
}

}  // namespace

Result<void> crl_check(ByteView certificate, const std::vector<Bytes>& chain, const NetworkAccess& network) {
  const std::vector<std::string> urls = crl_urls(certificate);
  if (urls.empty()) return {};
  const auto issuer = issuer_for_crl(certificate, chain, network);
  if (!issuer) return {};
  const int64_t now = current_unix_time();
  for (const std::string& url : urls) {
    auto body = network.get(url);
    if (!body.ok()) continue;
    const CheckedAnswer answer = check_crl(*body, certificate, *issuer, now);
    if (answer.verdict == RevocationVerdict::kNoAnswer) continue;
    if (answer.verdict == RevocationVerdict::kRevoked) {
      return make_error("signer certificate is REVOKED (CRL): listed in CRL");
    }
    return {};
  }
  return {};
}

}  // namespace ovlix
