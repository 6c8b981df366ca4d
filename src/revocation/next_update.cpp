/*
 * Reads from a raw body the time at which newer revocation data is announced. A CRL gives its one
 * time and a flag telling whether the body decoded at all; an OCSP answer gives a time or nothing.
 * Signatures are not checked here.
 */
#include "revocation/next_update.h"

#include <openssl/ocsp.h>

#include "crypto/openssl_support.h"
#include "revocation/crl.h"
#include "revocation/ocsp.h"
#include "revocation/unix_time.h"

namespace ovlix {

AnnouncedUpdate crl_next_update(ByteView body) {
  AnnouncedUpdate announced;
  const crypto::CrlPtr crl = parse_crl(body, true);
  if (!crl) return announced;
  announced.is_answer = true;
  if (const ASN1_TIME* next = X509_CRL_get0_nextUpdate(crl.get())) announced.next_update = unix_time(next);
  return announced;
}

std::optional<int64_t> ocsp_next_update(ByteView body) {
  crypto::CryptoScope scope;
  const crypto::OcspBasicPtr basic = basic_response(body);
  std::optional<int64_t> earliest;
  // A null basic ends the loop at once. Single responses without a readable nextUpdate are
  // skipped, so 300, none and 200 give 200.
  for (int i = 0; basic && i < OCSP_resp_count(basic.get()); ++i) {
    ASN1_GENERALIZEDTIME* next = nullptr;
    OCSP_single_get0_status(OCSP_resp_get0(basic.get(), i), nullptr, nullptr, nullptr, &next);
    const auto at = next != nullptr ? unix_time(next) : std::nullopt;
    if (at && (!earliest || *at < *earliest)) earliest = at;
  }
  return earliest;
}

}  // namespace ovlix
