/*
 * Decodes CRLs and decides from them whether a signer certificate is revoked. The check lists the
 * certificate's CRL URLs, finds its issuer, then downloads and judges one CRL after another until
 * one gives a verdict. A sound CRL that lists the certificate is the one outcome that gives an
 * error.
 */
#include "revocation/crl.h"

#include <algorithm>
#include <climits>

#include <openssl/err.h>
#include <openssl/pem.h>

#include "crypto/openssl_support.h"
#include "revocation/certificates.h"
#include "revocation/chain.h"
#include "revocation/checked_answers.h"
#include "revocation/service_locations.h"
#include "revocation/signer_check.h"

namespace ovlix {

crypto::CrlPtr parse_crl(ByteView body, bool pem_text) {
  // d2i_X509_CRL takes a long and BIO_new_mem_buf an int, so this bound keeps both casts below in
  // range.
  if (body.size() > static_cast<size_t>(INT_MAX)) return nullptr;
  crypto::CryptoScope scope;
  const unsigned char* p = body.data();
  crypto::CrlPtr crl(d2i_X509_CRL(nullptr, &p, static_cast<long>(body.size())));
  // Decoding moves p past the bytes it used. A 500-byte CRL with one byte after it leaves p at 500
  // of 501, so it is not taken as DER.
  if (crl && p == body.data() + body.size()) return crl;
  crl.reset();
  if (pem_text) {
    crypto::BioPtr bio(BIO_new_mem_buf(body.data(), static_cast<int>(body.size())));
    if (bio) crl.reset(PEM_read_bio_X509_CRL(bio.get(), nullptr, nullptr, nullptr));
  }
  ERR_clear_error();  // a body that is no CRL is no fault
  return crl;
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
  // A self-issued certificate ends the search here, before any download, because its issuer would
  // be a certificate of its own name.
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
  // Settled before any CRL is fetched, since no CRL's signature could be checked without the
  // issuer's key.
  const auto issuer = issuer_for_crl(certificate, chain, network);
  if (!issuer) return {};
  const int64_t now = current_unix_time();
  for (const std::string& url : urls) {
    auto body = network.get(url);
    if (!body.ok()) continue;
    const CheckedAnswer answer = check_crl(*body, certificate, *issuer, now);
    // With three URLs, where the first does not download and the second gives a stale CRL, the
    // third decides.
    if (answer.verdict == RevocationVerdict::kNoAnswer) continue;
    if (answer.verdict == RevocationVerdict::kRevoked) {
      return make_error("signer certificate is REVOKED (CRL): listed in CRL");
    }
    return {};
  }
  return {};
}

}  // namespace ovlix
