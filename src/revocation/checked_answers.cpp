/*
 * Wraps OpenSSL's path verifier and the shared answer readers in functions that take DER bytes and
 * return plain results. The OCSP and CRL checks parse both certificates, let the reader judge
 * content and signature, and then apply the time window in verdict_at. Anything that cannot be
 * read, matched, verified or dated ends as kNoAnswer with a reason, apart from a good or revoked
 * verdict. Path verification uses the same store builder but returns a PathFailure.
 */
#include "revocation/checked_answers.h"

#include <climits>
#include <memory>

#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include "crypto/openssl_handles.h"
#include "crypto/openssl_support.h"
#include "revocation/answer_reading.h"

namespace ovlix {
namespace {

using crypto::StoreCtxPtr;
using crypto::StorePtr;
using CertStackPtr = crypto::X509StackPtr;

CheckedAnswer no_answer(std::string reason) {
  return CheckedAnswer{RevocationVerdict::kNoAnswer, std::move(reason)};
}

// The parsable certificates of a list, as a stack OpenSSL owns.
CertStackPtr certificate_stack(const std::vector<Bytes>& certificates) {
  CertStackPtr stack(sk_X509_new_null());
  for (const Bytes& der : certificates) {
    crypto::X509Ptr parsed = crypto::parse_x509(der);
    // The stack owns a certificate only once the push succeeds, so the handle lets go after that;
    // on failure it still frees the object. Certificates that do not parse are left out.
    if (parsed && sk_X509_push(stack.get(), parsed.get()) > 0) parsed.release();
  }
  return stack;
}

Bytes certificate_der(X509* certificate) {
  unsigned char* out = nullptr;
  // A null certificate or a failed encoding gives an empty result; freeing the null buffer then
  // does nothing.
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
    // The store takes its own reference, so unlike with the stack above the handle keeps and drops
    // its own.
    if (crypto::X509Ptr parsed = crypto::parse_x509(der)) X509_STORE_add_cert(store.get(), parsed.get());
  }
  // Partial chains let a path end at a trusted certificate that is not self-signed, as when the
  // only anchor is an intermediate issuer.
  unsigned long flags = X509_V_FLAG_PARTIAL_CHAIN;
  if (!check_times) flags |= X509_V_FLAG_NO_CHECK_TIME;
  X509_STORE_set_flags(store.get(), flags);
  return store;
}

// thisUpdate not after now and nextUpdate, when given, not before it, each
// with the allowed clock skew. An unreadable thisUpdate fails.
bool current_at(const AnswerReading& reading, int64_t now) {
  // With now = 1000 and a skew of 300, a thisUpdate of 1299 passes and 1300 fails.
  if (!reading.this_update || *reading.this_update >= now + kRevocationClockSkewSeconds) return false;
  // With the same numbers a nextUpdate of 701 passes and 700 fails. A missing nextUpdate sets no
  // upper limit.
  return !reading.next_update || *reading.next_update > now - kRevocationClockSkewSeconds;
}

// The signer check's verdict on an answer read by the shared reader.
CheckedAnswer verdict_at(const ReadAnswer& read, int64_t now) {
  if (!read.reading) return no_answer(read.reason);
  // Currency is judged before status, so even a revoked status outside the window gives kNoAnswer.
  if (!current_at(*read.reading, now)) return no_answer("the answer is not current (thisUpdate/nextUpdate)");
  if (read.reading->status == AnswerStatus::kRevoked) return {RevocationVerdict::kRevoked, "revoked"};
  if (read.reading->status == AnswerStatus::kGood) return {RevocationVerdict::kGood, "good"};
  return no_answer("status unknown");
}

}  // namespace

// An empty result means the path verified; a value describes the failure. Setup errors and an
// unparsable target are reported as failures of the target itself.
std::optional<PathFailure> verify_certificate_path(ByteView certificate, const std::vector<Bytes>& untrusted,
                                                   const std::vector<Bytes>& trusted, bool check_times) {
  crypto::CryptoScope scope;
  const crypto::X509Ptr target = crypto::parse_x509(certificate);
  if (!target) return PathFailure{to_bytes(certificate), "the certificate does not parse"};
  const StorePtr store = trust_store(trusted, check_times);
  const CertStackPtr others = certificate_stack(untrusted);
  // Declared after the store, target and helper stack it refers to, so it is destroyed before
  // them.
  StoreCtxPtr context(X509_STORE_CTX_new_ex(crypto::library_context(), nullptr));
  if (!store || !others || !context ||
      X509_STORE_CTX_init(context.get(), store.get(), target.get(), others.get()) != 1) {
    return PathFailure{to_bytes(certificate), crypto::take_openssl_error("cannot set up the verifier")};
  }
  const int verified = X509_verify_cert(context.get());
  if (verified == 1) return std::nullopt;
  const int error = X509_STORE_CTX_get_error(context.get());
  // This pointer is borrowed from the context and may be null, in which case the target is named.
  // The DER is copied before the context goes away.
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
  // The responder must be the issuer or a responder it delegated; its
  // certificate path is checked against the issuer alone.
  const StorePtr store = trust_store({to_bytes(issuer)}, true);
  // The issuer is also offered as a helper, so an answer it signed directly can be matched to its
  // signer even when the response carries no certificates. The store checks times because
  // read_ocsp_answer sets its clock to thisUpdate, which would have no effect with time checks
  // off.
  const CertStackPtr issuer_stack = certificate_stack({to_bytes(issuer)});
  if (!store || !issuer_stack) return no_answer("cannot set up the verifier");
  return verdict_at(read_ocsp_answer(response, subject.get(), issuer_cert.get(), store.get(), issuer_stack.get()),
                    now);
}

CheckedAnswer check_crl(ByteView crl, ByteView certificate, ByteView issuer, int64_t now) {
  crypto::CryptoScope scope;
  const crypto::X509Ptr subject = crypto::parse_x509(certificate);
  const crypto::X509Ptr issuer_cert = crypto::parse_x509(issuer);
  if (!subject || !issuer_cert) return no_answer("certificate or issuer does not parse");
  // No trust store is needed, as the CRL's signature is checked directly with the issuer's key.
  // The false limits the input to DER, without PEM text.
  return verdict_at(read_crl_answer(crl, subject.get(), issuer_cert.get(), false), now);
}

}  // namespace ovlix
