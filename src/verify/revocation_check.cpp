#include "verify/revocation_check.h"

#include <ctime>
#include <optional>

#include <openssl/err.h>
#include <openssl/x509v3.h>

#include "crypto/openssl_support.h"
#include "revocation/network_access.h"
#include "revocation/answer_reading.h"
#include "revocation/ocsp.h"
#include "revocation/service_locations.h"

namespace ovlix::verify {
namespace {

struct Answer {
  std::string status;  // "good" or "revoked"
  std::string source;
  int64_t revoked_at = 0;
};

// Whether an answer speaks for the validation time. It must not have
// expired before it: its next update, when it states one, is not before
// the moment (with the clock skew). An answer made after the moment
// counts: a certificate not revoked later was not revoked then, and a
// revocation dated after the moment leaves it good then (the rule PAdES
// validators apply to validation data added after a timestamp). An
// expired answer that lists the certificate as revoked at or before the
// moment still counts, since a revocation is final, except a hold.
bool current_at(const AnswerReading& reading, int64_t moment) {
  if (!reading.next_update || *reading.next_update + kRevocationClockSkewSeconds >= moment) return true;
  return reading.status == AnswerStatus::kRevoked && !reading.on_hold && reading.revoked_at <= moment;
}

X509StackPtr chain_stack(const std::vector<X509Handle>& chain) {
  X509StackPtr stack(sk_X509_new_null());
  for (const X509Handle& cert : chain) {
    X509_up_ref(cert.get());
    sk_X509_push(stack.get(), cert.get());
  }
  return stack;
}

// Verification's rule over a reading: made no later than our clock
// allows, a status other than unknown, current at the moment.
std::optional<Answer> judged(const AnswerReading& reading, const char* source, const char* what, int64_t moment,
                             std::string& rejected) {
  if (reading.this_update.value_or(0) > static_cast<int64_t>(time(nullptr)) + kRevocationClockSkewSeconds) {
    rejected = std::string(what) + " from the future";
    return std::nullopt;
  }
  if (reading.status == AnswerStatus::kUnknown) return std::nullopt;
  if (!current_at(reading, moment)) {
    rejected = std::string(what) + " not current at " + seconds_text(moment) + ": its next update " +
               seconds_text(*reading.next_update) + " had passed";
    return std::nullopt;
  }
  return Answer{reading.status == AnswerStatus::kGood ? "good" : "revoked", source, reading.revoked_at};
}

std::optional<Answer> ocsp_answer(ByteView der, X509* cert, X509* issuer, const std::vector<X509Handle>& chain,
                                  const TrustRoots& roots, int64_t moment, std::string& rejected) {
  StorePtr store = roots.make_store();
  X509StackPtr helpers = chain_stack(chain);
  const ReadAnswer read = read_ocsp_answer(der, cert, issuer, store.get(), helpers.get());
  if (read.fault == AnswerFault::kWronglySigned) {
    rejected = "OCSP answer not signed by the issuer or its responder: " + read.reason;
  }
  if (!read.reading) return std::nullopt;
  return judged(*read.reading, "ocsp", "OCSP answer", moment, rejected);
}

std::optional<Answer> crl_answer(ByteView bytes, X509* cert, X509* issuer, int64_t moment, std::string& rejected) {
  const ReadAnswer read = read_crl_answer(bytes, cert, issuer, true);
  if (read.fault == AnswerFault::kWronglySigned) rejected = read.reason;
  if (!read.reading) return std::nullopt;
  return judged(*read.reading, "crl", "CRL", moment, rejected);
}

std::optional<Answer> fetch_answer(X509* cert, X509* issuer, const std::vector<X509Handle>& chain,
                                   const TrustRoots& roots, int64_t moment, std::string& rejected) {
  const auto request = ocsp_request(certificate_der(cert), certificate_der(issuer));
  if (request.ok()) {
    for (const std::string& url : ocsp_urls(cert)) {
      auto body = curl_network().post_ocsp(url, *request);
      if (!body.ok()) continue;
      if (auto answer = ocsp_answer(*body, cert, issuer, chain, roots, moment, rejected)) return answer;
    }
  }
  for (const std::string& url : crl_urls(cert)) {
    auto body = curl_network().get(url);
    if (!body.ok()) continue;
    if (auto answer = crl_answer(*body, cert, issuer, moment, rejected)) return answer;
  }
  return std::nullopt;
}

}  // namespace

std::vector<CertificateStatus> check_revocation(const std::vector<X509Handle>& chain,
                                                const RevocationMaterial& in_document, const TrustRoots& roots,
                                                int64_t moment, bool online) {
  crypto::CryptoScope scope;
  std::vector<CertificateStatus> out;
  for (size_t i = 0; i + 1 < chain.size(); ++i) {
    X509* cert = chain[i].get();
    X509* issuer = chain[i + 1].get();
    CertificateStatus entry;
    entry.subject = name_text(X509_get_subject_name(cert));
    std::optional<Answer> answer;
    for (const Bytes& der : in_document.ocsp_responses) {
      if ((answer = ocsp_answer(der, cert, issuer, chain, roots, moment, entry.rejected))) break;
    }
    for (size_t c = 0; !answer && c < in_document.crls.size(); ++c) {
      answer = crl_answer(in_document.crls[c], cert, issuer, moment, entry.rejected);
    }
    entry.from_document = answer.has_value();
    if (!answer && online) answer = fetch_answer(cert, issuer, chain, roots, moment, entry.rejected);
    // A certificate that says it needs no check (OCSP no-check) is treated
    // like one that names no service.
    const bool no_check = X509_get_ext_by_NID(cert, NID_id_pkix_OCSP_noCheck, -1) >= 0;
    const bool names_service = !no_check && (!ocsp_urls(cert).empty() || !crl_urls(cert).empty());
    if (!answer) {
      entry.status = names_service ? "unknown" : "not_checked";
    } else {
      entry.source = answer->source;
      // A revocation after the validation time leaves the certificate good then.
      entry.status = answer->status == "revoked" && answer->revoked_at > moment ? "good" : answer->status;
      if (answer->status == "revoked") entry.revoked_at = seconds_text(answer->revoked_at);
    }
    ERR_clear_error();
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace ovlix::verify
