// Reading the next update time out of CRLs and OCSP responses, for the
// staleness rule of the response cache.
#include <ctime>
#include <memory>

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ocsp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "base/bytes.h"
#include "crypto/openssl_support.h"
#include "http/response_cache.h"

namespace ovlix {
namespace {

struct CrlFree { void operator()(X509_CRL* p) const { X509_CRL_free(p); } };
struct OcspResponseFree { void operator()(OCSP_RESPONSE* p) const { OCSP_RESPONSE_free(p); } };
struct BasicResponseFree { void operator()(OCSP_BASICRESP* p) const { OCSP_BASICRESP_free(p); } };
struct BioFree { void operator()(BIO* p) const { BIO_free(p); } };
using CrlPtr = std::unique_ptr<X509_CRL, CrlFree>;

std::optional<CacheClock::time_point> to_time_point(const ASN1_TIME* time) {
  if (time == nullptr) return std::nullopt;
  std::tm tm{};
  if (ASN1_TIME_to_tm(time, &tm) != 1) return std::nullopt;
  return CacheClock::from_time_t(timegm(&tm));
}

// The body as one DER CRL spanning it exactly, or as PEM text holding one.
CrlPtr parse_crl(ByteView body) {
  const unsigned char* p = body.data();
  CrlPtr crl(d2i_X509_CRL(nullptr, &p, static_cast<long>(body.size())));
  if (crl && p == body.data() + body.size()) return crl;
  crl.reset();
  if (find_bytes(body, "-----BEGIN X509 CRL-----") == npos) return nullptr;
  std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(body.data(), static_cast<int>(body.size())));
  if (!bio) return nullptr;
  return CrlPtr(PEM_read_bio_X509_CRL(bio.get(), nullptr, nullptr, nullptr));
}

}  // namespace

Freshness get_body_freshness(ByteView body) {
  crypto::CryptoScope scope;
  Freshness freshness;
  const CrlPtr crl = parse_crl(body);
  if (crl) {
    freshness.revocation = true;
    freshness.next_update = to_time_point(X509_CRL_get0_nextUpdate(crl.get()));
  }
  ERR_clear_error();  // a body that is not a CRL or OCSP response is no fault
  return freshness;
}

Freshness ocsp_body_freshness(ByteView body) {
  crypto::CryptoScope scope;
  Freshness freshness;
  freshness.revocation = true;
  const unsigned char* p = body.data();
  std::unique_ptr<OCSP_RESPONSE, OcspResponseFree> response(
      d2i_OCSP_RESPONSE(nullptr, &p, static_cast<long>(body.size())));
  std::unique_ptr<OCSP_BASICRESP, BasicResponseFree> basic(
      response ? OCSP_response_get1_basic(response.get()) : nullptr);
  if (basic) {
    const int count = OCSP_resp_count(basic.get());
    for (int i = 0; i < count; ++i) {
      ASN1_GENERALIZEDTIME* next = nullptr;
      OCSP_single_get0_status(OCSP_resp_get0(basic.get(), i), nullptr, nullptr, nullptr, &next);
      const auto time = to_time_point(next);
      if (time && (!freshness.next_update || *time < *freshness.next_update)) {
        freshness.next_update = time;
      }
    }
  }
  ERR_clear_error();  // a body that is not a CRL or OCSP response is no fault
  return freshness;
}

}  // namespace ovlix
