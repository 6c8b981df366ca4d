#include "verify/revocation_check.h"

#include <ctime>
#include <optional>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include "crypto/openssl_support.h"
#include "http/http_fetcher.h"

namespace ovlix::verify {
namespace {

struct Answer {
  std::string status;  // "good" or "revoked"
  std::string source;
  int64_t revoked_at = 0;
};

// Allowed distance between our clock and an answer's production time.
constexpr int64_t kClockSkew = 300;

// Whether an answer speaks for the validation time. It must not have
// expired before it: its next update, when it states one, is not before
// the moment (with the clock skew). An answer made after the moment
// counts: a certificate not revoked later was not revoked then, and a
// revocation dated after the moment leaves it good then (the rule PAdES
// validators apply to validation data added after a timestamp). An
// expired answer that lists the certificate as revoked at or before the
// moment still counts, since a revocation is final, except a hold.
bool current_at(const Answer& answer, bool hold, const ASN1_TIME* next_update, int64_t moment) {
  if (next_update == nullptr || time_seconds(next_update) + kClockSkew >= moment) return true;
  return answer.status == "revoked" && !hold && answer.revoked_at <= moment;
}

X509StackPtr chain_stack(const std::vector<X509Handle>& chain) {
  X509StackPtr stack(sk_X509_new_null());
  for (const X509Handle& cert : chain) {
    X509_up_ref(cert.get());
    sk_X509_push(stack.get(), cert.get());
  }
  return stack;
}

std::optional<Answer> ocsp_answer(ByteView der, X509* cert, X509* issuer, const std::vector<X509Handle>& chain,
                                  const TrustRoots& roots, int64_t moment, std::string& rejected) {
  const unsigned char* p = der.data();
  OcspResponsePtr response(d2i_OCSP_RESPONSE(nullptr, &p, static_cast<long>(der.size())));
  if (!response || OCSP_response_status(response.get()) != OCSP_RESPONSE_STATUS_SUCCESSFUL) return std::nullopt;
  OcspBasicPtr basic(OCSP_response_get1_basic(response.get()));
  if (!basic) return std::nullopt;
  int status = -1, reason = 0;
  ASN1_GENERALIZEDTIME *revoked = nullptr, *this_update = nullptr, *next_update = nullptr;
  bool found = false;
  for (const EVP_MD* md : {EVP_sha1(), EVP_sha256()}) {
    OcspCertIdPtr id(OCSP_cert_to_id(md, cert, issuer));
    if (id && OCSP_resp_find_status(basic.get(), id.get(), &status, &reason, &revoked, &this_update, &next_update) == 1) {
      found = true;
      break;
    }
  }
  if (!found) return std::nullopt;
  // The responder's certificate is checked when the answer was made.
  StorePtr store = roots.make_store();
  X509_VERIFY_PARAM_set_time(X509_STORE_get0_param(store.get()), static_cast<time_t>(time_seconds(this_update)));
  X509StackPtr helpers = chain_stack(chain);
  if (OCSP_basic_verify(basic.get(), helpers.get(), store.get(), 0) != 1) {
    rejected = "OCSP answer not signed by the issuer or its responder: " + openssl_reason("bad signature");
    return std::nullopt;
  }
  if (time_seconds(this_update) > static_cast<int64_t>(time(nullptr)) + kClockSkew) {
    rejected = "OCSP answer from the future";
    return std::nullopt;
  }
  if (status == V_OCSP_CERTSTATUS_UNKNOWN) return std::nullopt;
  Answer answer{status == V_OCSP_CERTSTATUS_GOOD ? "good" : "revoked", "ocsp", 0};
  if (revoked != nullptr) answer.revoked_at = time_seconds(revoked);
  const bool hold = reason == OCSP_REVOKED_STATUS_CERTIFICATEHOLD;
  if (!current_at(answer, hold, next_update, moment)) {
    rejected = "OCSP answer not current at " + seconds_text(moment) + ": its next update " + time_text(next_update) +
               " had passed";
    return std::nullopt;
  }
  return answer;
}

X509_CRL* parse_crl(ByteView bytes) {
  const unsigned char* p = bytes.data();
  X509_CRL* crl = d2i_X509_CRL(nullptr, &p, static_cast<long>(bytes.size()));
  if (crl == nullptr) {
    BioPtr bio = read_only_bio(bytes);
    crl = PEM_read_bio_X509_CRL(bio.get(), nullptr, nullptr, nullptr);
  }
  ERR_clear_error();
  return crl;
}

std::optional<Answer> crl_answer(ByteView bytes, X509* cert, X509* issuer, int64_t moment, std::string& rejected) {
  CrlPtr crl(parse_crl(bytes));
  if (!crl || X509_NAME_cmp(X509_CRL_get_issuer(crl.get()), X509_get_issuer_name(cert)) != 0) return std::nullopt;
  if (X509_CRL_verify(crl.get(), X509_get0_pubkey(issuer)) != 1) {
    rejected = "CRL not signed by the issuer";
    ERR_clear_error();
    return std::nullopt;
  }
  if (time_seconds(X509_CRL_get0_lastUpdate(crl.get())) > static_cast<int64_t>(time(nullptr)) + kClockSkew) {
    rejected = "CRL from the future";
    return std::nullopt;
  }
  Answer answer{"good", "crl", 0};
  bool hold = false;
  X509_REVOKED* entry = nullptr;
  if (X509_CRL_get0_by_cert(crl.get(), &entry, cert) == 1) {
    answer = Answer{"revoked", "crl", time_seconds(X509_REVOKED_get0_revocationDate(entry))};
    if (auto* reason = static_cast<ASN1_ENUMERATED*>(X509_REVOKED_get_ext_d2i(entry, NID_crl_reason, nullptr, nullptr))) {
      hold = ASN1_ENUMERATED_get(reason) == CRL_REASON_CERTIFICATE_HOLD;
      ASN1_ENUMERATED_free(reason);
    }
  }
  ERR_clear_error();
  const ASN1_TIME* next_update = X509_CRL_get0_nextUpdate(crl.get());
  if (!current_at(answer, hold, next_update, moment)) {
    rejected = "CRL not current at " + seconds_text(moment) + ": its next update " + time_text(next_update) +
               " had passed";
    return std::nullopt;
  }
  return answer;
}

std::vector<std::string> ocsp_urls(X509* cert) {
  std::vector<std::string> out;
  STACK_OF(OPENSSL_STRING)* urls = X509_get1_ocsp(cert);
  for (int i = 0; i < sk_OPENSSL_STRING_num(urls); ++i) {
    std::string url = sk_OPENSSL_STRING_value(urls, i);
    if (url.rfind("http", 0) == 0) out.push_back(url);
  }
  X509_email_free(urls);
  return out;
}

std::vector<std::string> crl_urls(X509* cert) {
  std::vector<std::string> out;
  auto* points = static_cast<CRL_DIST_POINTS*>(X509_get_ext_d2i(cert, NID_crl_distribution_points, nullptr, nullptr));
  for (int i = 0; i < sk_DIST_POINT_num(points); ++i) {
    DIST_POINT* point = sk_DIST_POINT_value(points, i);
    if (point->distpoint == nullptr || point->distpoint->type != 0) continue;
    GENERAL_NAMES* names = point->distpoint->name.fullname;
    for (int j = 0; j < sk_GENERAL_NAME_num(names); ++j) {
      GENERAL_NAME* name = sk_GENERAL_NAME_value(names, j);
      if (name->type != GEN_URI) continue;
      std::string url(reinterpret_cast<const char*>(ASN1_STRING_get0_data(name->d.uniformResourceIdentifier)),
                      ASN1_STRING_length(name->d.uniformResourceIdentifier));
      if (url.rfind("http", 0) == 0) out.push_back(url);
    }
  }
  CRL_DIST_POINTS_free(points);
  return out;
}

std::optional<Bytes> ocsp_request(X509* cert, X509* issuer) {
  OCSP_REQUEST* request = OCSP_REQUEST_new();
  OCSP_CERTID* id = OCSP_cert_to_id(nullptr, cert, issuer);
  if (request == nullptr || id == nullptr || OCSP_request_add0_id(request, id) == nullptr) {
    OCSP_CERTID_free(id);
    OCSP_REQUEST_free(request);
    return std::nullopt;
  }
  unsigned char* der = nullptr;
  const int n = i2d_OCSP_REQUEST(request, &der);
  OCSP_REQUEST_free(request);
  if (n <= 0) return std::nullopt;
  Bytes out(der, der + n);
  OPENSSL_free(der);
  return out;
}

std::optional<Answer> fetch_answer(X509* cert, X509* issuer, const std::vector<X509Handle>& chain,
                                   const TrustRoots& roots, int64_t moment, std::string& rejected) {
  if (auto request = ocsp_request(cert, issuer)) {
    for (const std::string& url : ocsp_urls(cert)) {
      auto body = fetch_post(url, kOcspRequestType, *request, std::nullopt);
      if (!body.ok()) continue;
      if (auto answer = ocsp_answer(*body, cert, issuer, chain, roots, moment, rejected)) return answer;
    }
  }
  for (const std::string& url : crl_urls(cert)) {
    auto body = fetch_get(url);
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
