// Issuers that a chain lacks, fetched while verifying online from the
// caIssuers location of the Authority Information Access extension of the
// certificate whose issuer is missing. Each location is asked once per
// verification; what it gave serves every later chain.
#pragma once

#include <map>
#include <string>

#include "revocation/network_access.h"
#include "verify/trust_chain.h"

namespace ovlix::verify {

// The largest issuer download taken (a certificate, or a handful of them
// in a certificates-only CMS).
inline constexpr size_t kMaxIssuerDownloadBytes = 1u << 20;

class IssuerDownloads {
 public:
  explicit IssuerDownloads(const NetworkAccess& network) : network_(network) {}

  // The issuer of `cert` from its caIssuers location (the first HTTP one),
  // checked to have issued it (X509_check_issued); null when there is no
  // location, the download fails or does not hold the issuer. Why, in
  // last_problem(): "no caIssuers location on {subject}", "fetching the issuer
  // of {subject} from {url} failed: {transport message}", "the download
  // from {url} is larger than 1 MiB", "{url} did not give the issuer of
  // {subject}".
  X509Handle fetch_issuer(X509* cert);

  // Every issuer fetched so far.
  STACK_OF(X509)* fetched() const { return fetched_.get(); }
  bool was_fetched(X509* cert) const;
  // Why the last fetch_issuer gave nothing; "" after one that succeeded.
  const std::string& last_problem() const { return last_problem_; }

 private:

  const NetworkAccess& network_;
  X509StackPtr fetched_{sk_X509_new_null()};
  std::map<std::string, X509Handle> by_url_;  // null: the location gave nothing usable
  std::string last_problem_;
};

}  // namespace ovlix::verify
