#include "revocation/signer_check.h"

#include <chrono>
#include <ctime>
#include <optional>

#include "revocation/certificates.h"
#include "revocation/chain.h"
#include "revocation/crl.h"
#include "revocation/ocsp.h"

namespace ovlix {
namespace {

// Days from 1970-01-01 to the given proleptic Gregorian date.
int64_t days_from_civil(int64_t year, unsigned month, unsigned day) {
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const unsigned year_of_era = static_cast<unsigned>(year - era * 400);
  const unsigned day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + static_cast<int64_t>(day_of_era) - 719468;
}

// Seconds since 1970-01-01 UTC of a certificate time; nothing when it does
// not convert.
std::optional<int64_t> unix_time(const ASN1_TIME* time) {
  std::tm parts{};
  if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1) return std::nullopt;
  const int64_t days = days_from_civil(parts.tm_year + 1900, static_cast<unsigned>(parts.tm_mon + 1),
                                       static_cast<unsigned>(parts.tm_mday));
  return days * 86400 + parts.tm_hour * 3600 + parts.tm_min * 60 + parts.tm_sec;
}

}  // namespace

int64_t current_unix_time() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  return seconds < 0 ? 0 : seconds;
}

Result<void> check_validity_period(const X509* certificate, int64_t now) {
  const auto not_before = unix_time(X509_get0_notBefore(certificate));
  const auto not_after = unix_time(X509_get0_notAfter(certificate));
  if (!not_before || !not_after) return make_error("unreadable certificate validity period");
  if (now < *not_before) return make_error("signer certificate is not yet valid");
  if (*not_after < now) return make_error("signer certificate has EXPIRED");
  return {};
}

Result<void> verify_signer(ByteView certificate, const std::vector<Bytes>& chain,
                           const SignerCheckOptions& options, const NetworkAccess& network) {
  auto parsed = parse_certificate(certificate);
  if (!parsed.ok()) return with_prefix("parse signer cert", parsed.message());
  if (options.verify_expiry) {
    OVLIX_TRY(check_validity_period(parsed->x509.get(), current_unix_time()));
  }
  // Issuers downloaded for the chain also serve to check CRL signatures.
  std::vector<Bytes> known = chain;
  if (!options.trusted_roots.empty()) {
    OVLIX_TRY(check_chain_to_trusted(certificate, chain, options.trusted_roots, network, options.verify_expiry,
                                     &known));
  }
  if (options.verify_crl) OVLIX_TRY(crl_check(certificate, known, network));
  if (options.verify_ocsp) OVLIX_TRY(ocsp_check(certificate, chain, network));
  return {};
}

}  // namespace ovlix
