#include "revocation/checked_answers.h"

#include <climits>
#include <memory>

#include <openssl/err.h>
#include <openssl/ocsp.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include "crypto/openssl_handles.h"
#include "crypto/openssl_support.h"

namespace ovlix {
namespace {

using crypto::CrlPtr;
using crypto::OcspResponsePtr;
using crypto::StoreCtxPtr;
using crypto::StorePtr;
using BasicResponsePtr = crypto::OcspBasicPtr;
using CertIdPtr = crypto::OcspCertIdPtr;
using CertStackPtr = crypto::X509StackPtr;

CheckedAnswer no_answer(std::string reason) {
  return CheckedAnswer{RevocationVerdict::kNoAnswer, std::move(reason)};
}

// The parsable certificates of a list, as a stack OpenSSL owns.
CertStackPtr certificate_stack(const std::vector<Bytes>& certificates) {
  CertStackPtr stack(sk_X509_new_null());
  for (const Bytes& der : certificates) {
    crypto::X509Ptr parsed = crypto::parse_x509(der);
    if (parsed && sk_X509_push(stack.get(), parsed.get()) > 0) parsed.release();
  }
  return stack;
}

Bytes certificate_der(X509* certificate) {
  unsigned char* out = nullptr;
  const int length = certificate ? i2d_X509(certificate, &out) : -1;
  Bytes der(out, out + (length > 0 ? length : 0));
  OPENSSL_free(out);
  return der;
}

// A store trusting `trusted`, with partial chains allowed.
StorePtr trust_store(const std::vector<Bytes>& trusted, bool check_times) {
  StorePtr store(X509_STORE_new());
  if (!store) return store;
  for (const Bytes& der : trusted) {
    if (crypto::X509Ptr parsed = crypto::parse_x509(der)) X509_STORE_add_cert(store.get(), parsed.get());
  }
  unsigned long flags = X509_V_FLAG_PARTIAL_CHAIN;
  if (!check_times) flags |= X509_V_FLAG_NO_CHECK_TIME;
  X509_STORE_set_flags(store.get(), flags);
  return store;
}

// thisUpdate not after now and nextUpdate, when given, not before it, each
// with the allowed clock skew. An unreadable time fails.
bool current_at(const ASN1_TIME* this_update, const ASN1_TIME* next_update, int64_t now) {
  time_t later = static_cast<time_t>(now + kRevocationClockSkewSeconds);
  time_t earlier = static_cast<time_t>(now - kRevocationClockSkewSeconds);
  if (this_update == nullptr || X509_cmp_time(this_update, &later) >= 0) return false;
  return next_update == nullptr || X509_cmp_time(next_update, &earlier) > 0;
}

}  // namespace

std::optional<PathFailure> verify_certificate_path(ByteView certificate, const std::vector<Bytes>& untrusted,
                                                   const std::vector<Bytes>& trusted, bool check_times) {
  crypto::CryptoScope scope;
  const crypto::X509Ptr target = crypto::parse_x509(certificate);
  if (!target) return PathFailure{to_bytes(certificate), "the certificate does not parse"};
  const StorePtr store = trust_store(trusted, check_times);
  const CertStackPtr others = certificate_stack(untrusted);
  StoreCtxPtr context(X509_STORE_CTX_new_ex(crypto::library_context(), nullptr));
  if (!store || !others || !context ||
      X509_STORE_CTX_init(context.get(), store.get(), target.get(), others.get()) != 1) {
    return PathFailure{to_bytes(certificate), crypto::take_openssl_error("cannot set up the verifier")};
  }
  const int verified = X509_verify_cert(context.get());
  if (verified == 1) return std::nullopt;
  const int error = X509_STORE_CTX_get_error(context.get());
  X509* at = X509_STORE_CTX_get_current_cert(context.get());
  PathFailure failure{at ? certificate_der(at) : to_bytes(certificate), X509_verify_cert_error_string(error)};
  ERR_clear_error();
  return failure;
}

CheckedAnswer check_ocsp_response(ByteView response, ByteView certificate, ByteView issuer, int64_t now) {
  crypto::CryptoScope scope;
  const crypto::X509Ptr subject = crypto::parse_x509(certificate);
  const crypto::X509Ptr issuer_cert = crypto::parse_x509(issuer);
  if (!subject || !issuer_cert) return no_answer("certificate or issuer does not parse");
  if (response.size() > static_cast<size_t>(LONG_MAX)) return no_answer("response too large");

  const unsigned char* p = response.data();
  OcspResponsePtr parsed(d2i_OCSP_RESPONSE(nullptr, &p, static_cast<long>(response.size())));
  if (!parsed || p != response.data() + response.size()) return no_answer("not one DER OCSPResponse");
  const int status = OCSP_response_status(parsed.get());
  if (status != OCSP_RESPONSE_STATUS_SUCCESSFUL) {
    return no_answer(std::string("response status ") + OCSP_response_status_str(status));
  }
  BasicResponsePtr basic(OCSP_response_get1_basic(parsed.get()));
  if (!basic) return no_answer("no basic response");

  // The responder must be the issuer or a responder it delegated; its
  // certificate path is checked against the issuer alone.
  const StorePtr store = trust_store({to_bytes(issuer)}, true);
  const CertStackPtr issuer_stack = certificate_stack({to_bytes(issuer)});
  if (!store || OCSP_basic_verify(basic.get(), issuer_stack.get(), store.get(), 0) != 1) {
    ERR_clear_error();
    return no_answer("the response is not signed by the issuer or its responder");
  }

  CertIdPtr id(OCSP_cert_to_id(EVP_sha1(), subject.get(), issuer_cert.get()));
  int cert_status = -1, reason = -1;
  ASN1_GENERALIZEDTIME *revoked_at = nullptr, *this_update = nullptr, *next_update = nullptr;
  if (!id || OCSP_resp_find_status(basic.get(), id.get(), &cert_status, &reason, &revoked_at, &this_update,
                                   &next_update) != 1) {
    ERR_clear_error();
    return no_answer("no answer for this certificate");
  }
  if (!current_at(this_update, next_update, now)) return no_answer("the answer is not current (thisUpdate/nextUpdate)");
  if (cert_status == V_OCSP_CERTSTATUS_REVOKED) return {RevocationVerdict::kRevoked, "revoked"};
  if (cert_status == V_OCSP_CERTSTATUS_GOOD) return {RevocationVerdict::kGood, "good"};
  return no_answer("status unknown");
}

CheckedAnswer check_crl(ByteView crl, ByteView certificate, ByteView issuer, int64_t now) {
  crypto::CryptoScope scope;
  const crypto::X509Ptr subject = crypto::parse_x509(certificate);
  const crypto::X509Ptr issuer_cert = crypto::parse_x509(issuer);
  if (!subject || !issuer_cert) return no_answer("certificate or issuer does not parse");
  if (crl.size() > static_cast<size_t>(LONG_MAX)) return no_answer("CRL too large");
  const unsigned char* p = crl.data();
  CrlPtr list(d2i_X509_CRL(nullptr, &p, static_cast<long>(crl.size())));
  if (!list || p != crl.data() + crl.size()) return no_answer("not one DER CertificateList");

  if (X509_NAME_cmp(X509_CRL_get_issuer(list.get()), X509_get_subject_name(issuer_cert.get())) != 0) {
    return no_answer("the CRL is not issued by the certificate's issuer");
  }
  EVP_PKEY* key = X509_get0_pubkey(issuer_cert.get());
  if (key == nullptr || X509_CRL_verify(list.get(), key) != 1) {
    ERR_clear_error();
    return no_answer("the CRL is not signed by the issuer");
  }
  if (!current_at(X509_CRL_get0_lastUpdate(list.get()), X509_CRL_get0_nextUpdate(list.get()), now)) {
    return no_answer("the CRL is not current (thisUpdate/nextUpdate)");
  }
  X509_REVOKED* entry = nullptr;
  if (X509_CRL_get0_by_serial(list.get(), &entry, X509_get0_serialNumber(subject.get())) == 1) {
    return {RevocationVerdict::kRevoked, "revoked"};
  }
  return {RevocationVerdict::kGood, "good"};
}

}  // namespace ovlix
