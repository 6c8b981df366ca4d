/*
 * Fetches missing issuer certificates over the network and remembers the result for each URL,
 * failures included. fetch_issuer fills the map and the stack of fetched certificates, and tests
 * the remembered certificate against each certificate asked about.
 */
#include "verify/issuer_download.h"

#include <openssl/err.h>

#include "revocation/certificates.h"
#include "revocation/chain.h"
#include "revocation/service_locations.h"

namespace ovlix::verify {

bool IssuerDownloads::was_fetched(X509* cert) const {
  for (int i = 0; i < sk_X509_num(fetched_.get()); ++i) {
    // Compares by content, so a separately parsed copy is recognised.
    if (X509_cmp(sk_X509_value(fetched_.get(), i), cert) == 0) return true;
  }
  return false;
}

X509Handle IssuerDownloads::fetch_issuer(X509* cert) {
  last_problem_.clear();
  const std::string subject = name_text(X509_get_subject_name(cert));
  const Bytes der = certificate_der(cert);
  auto parsed = ovlix::parse_certificate(der);
  const auto url = parsed.ok() ? ca_issuers_url(*parsed) : std::nullopt;
  if (!url) {
    last_problem_ = "no caIssuers location on " + subject;
    return nullptr;
  }
  auto known = by_url_.find(*url);
  if (known == by_url_.end()) {
    X509Handle issuer;
    auto body = network_.get(*url);
    if (!body.ok()) {
      last_problem_ = "fetching the issuer of " + subject + " from " + *url + " failed: " + body.message();
    } else if (body->size() > kMaxIssuerDownloadBytes) {
      last_problem_ = "the download from " + *url + " is larger than 1 MiB";
    } else if (auto found = issuer_from_download(*body, parsed->issuer)) {
      issuer = parse_certificate(*found);
    }
    // A null is stored too, which keeps a failing location from being asked again.
    known = by_url_.emplace(*url, std::move(issuer)).first;
    if (known->second) {
      // Map, stack and returned handle each own a reference.
      X509_up_ref(known->second.get());
      sk_X509_push(fetched_.get(), known->second.get());
    }
  }
  ERR_clear_error();
  // Tested on every call, since certificates sharing a URL may have different issuers.
  if (!known->second || X509_check_issued(known->second.get(), cert) != X509_V_OK) {
    if (last_problem_.empty()) last_problem_ = *url + " did not give the issuer of " + subject;
    return nullptr;
  }
  X509_up_ref(known->second.get());
  return X509Handle(known->second.get());
}

}  // namespace ovlix::verify
