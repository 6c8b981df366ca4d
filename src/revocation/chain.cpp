/*
 * Walks from a certificate to a trusted one by issuer Name, then has the found path verified
 * cryptographically. Issuers come from the supplied chain, and the network is used only when that
 * has no match. Fetched issuers join the known list, so later steps and the final verification see
 * them too. Reaching a trusted thumbprint is not yet success: verify_walked_path gives the result.
 */
#include "revocation/chain.h"

#include <algorithm>
#include <set>

#include "cms/cms_reader.h"
#include "revocation/certificates.h"
#include "revocation/checked_answers.h"
#include "revocation/service_locations.h"

namespace ovlix {

std::string normalize_trusted_entry(std::string_view entry) {
  // Lower-casing ASCII alone is enough: no other character's lower-case
  // form is an ASCII hexadecimal digit, so the full Unicode mapping matches
  // exactly the same thumbprints.
  std::string normalized;
  // Other separators, such as dashes, are kept, so an entry containing them never equals a
  // thumbprint.
  for (char c : entry) {
    if (c == ' ' || c == ':') continue;
    normalized.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return normalized;
}

std::optional<Bytes> issuer_from_download(ByteView body, ByteView issuer_name) {
  // A body that is one certificate but has a different subject is not rejected at once; it falls
  // through to the CMS reading.
  if (auto single = parse_certificate(body); single.ok()) {
    const Bytes& subject = single->subject;
    if (std::equal(subject.begin(), subject.end(), issuer_name.begin(), issuer_name.end())) {
      return to_bytes(body);
    }
  }
  const std::vector<Bytes> carried = cms_certificates(body);
  const auto index = first_with_subject(carried, issuer_name);
  if (!index) return std::nullopt;
  return carried[*index];
}

namespace {

std::string untrusted_message(const std::string& print) {
  return "chain root not trusted (root thumbprint " + print + " not in the allowed list)";
}

// The walk found a trusted certificate by Names; now the verifier checks
// the signatures and CA rights on the way, trusting every known
// certificate whose thumbprint is listed (a forged issuer that only copies
// a Name fails here).
Result<void> verify_walked_path(ByteView certificate, const std::vector<Bytes>& known, const Bytes& reached,
                                const std::set<std::string>& trusted, bool check_times) {
  // The reached certificate is added explicitly because it can be the starting certificate, which
  // need not be in known. If it is there as well, it merely appears twice.
  std::vector<Bytes> anchors{reached};
  std::vector<Bytes> others;
  for (const Bytes& der : known) {
    (trusted.count(thumbprint(der)) != 0 ? anchors : others).push_back(der);
  }
  // A returned failure names the certificate where verification stopped, and its thumbprint goes
  // into the message. No failure means the path holds.
  const auto failure = verify_certificate_path(certificate, others, anchors, check_times);
  if (!failure) return {};
  return make_error(untrusted_message(thumbprint(failure->certificate)));
}

}  // namespace

Result<void> check_chain_to_trusted(ByteView certificate, const std::vector<Bytes>& chain,
                                    const std::vector<std::string>& trusted_roots,
                                    const NetworkAccess& network, bool check_times,
                                    std::vector<Bytes>* downloaded) {
  std::set<std::string> trusted;
  for (const std::string& entry : trusted_roots) trusted.insert(normalize_trusted_entry(entry));
  std::vector<Bytes> known = chain;
  Bytes current = to_bytes(certificate);

  // The count starts at 1 for the starting certificate, so it equals the number of certificates
  // examined so far.
  for (int examined = 1;; ++examined) {
    OVLIX_TRY_ASSIGN(const ParsedCertificate parsed, parse_certificate(current));
    const std::string print = thumbprint(current);
    // Trust is tested before the self-issued check below, since a trusted root normally has equal
    // Names and would otherwise be refused.
    if (trusted.count(print) != 0) return verify_walked_path(certificate, known, current, trusted, check_times);
    // A self-issued certificate has no further issuer to look for, so an unlisted one ends the
    // walk.
    if (parsed.subject == parsed.issuer) {
      return make_error(untrusted_message(print));
    }

    Bytes issuer;
    if (const auto index = first_with_subject(known, parsed.issuer)) {
      issuer = known[*index];
    } else {
      const auto url = ca_issuers_url(parsed);
      if (!url) return make_error("cannot build chain to root: no AIA caIssuers URL on the certificate");
      auto body = network.get(*url);
      if (!body.ok()) return make_error("fetch issuer via AIA (" + *url + "): " + body.message());
      auto fetched = issuer_from_download(*body, parsed.issuer);
      if (!fetched) return make_error("AIA did not return the expected issuer certificate");
      issuer = std::move(*fetched);
      known.push_back(issuer);
      // Recorded as soon as it is fetched, so the caller's list keeps it even if the walk fails
      // later.
      if (downloaded) downloaded->push_back(issuer);
    }

    if (issuer == current) return make_error("certificate chain loops");
    // The 16th certificate may still be the trusted one, as that was tested above; if not, its
    // issuer is not examined. This limit also ends a cycle of Names such as A to B and back to A.
    if (examined == kMaxChainCertificates) return make_error("certificate chain too long");
    current = std::move(issuer);
  }
}

}  // namespace ovlix
