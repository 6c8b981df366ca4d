#include "inspect/cms_summary.h"

#include <climits>
#include <cstdio>
#include <ctime>
#include <memory>

#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/ts.h>
#include <openssl/x509.h>

#include "cms/cms_reader.h"

namespace ovlix::inspect {
namespace {

struct CmsFree { void operator()(CMS_ContentInfo* p) const { CMS_ContentInfo_free(p); } };
struct TstInfoFree { void operator()(TS_TST_INFO* p) const { TS_TST_INFO_free(p); } };
struct CertsFree { void operator()(STACK_OF(X509)* p) const { sk_X509_pop_free(p, X509_free); } };
using CmsPtr = std::unique_ptr<CMS_ContentInfo, CmsFree>;

CmsPtr parse(ByteView bytes) {
  if (bytes.empty() || bytes.size() > static_cast<size_t>(LONG_MAX)) return nullptr;
  const unsigned char* p = bytes.data();
  CmsPtr cms(d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(bytes.size())));
  if (!cms || OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed) return nullptr;
  return cms;
}

std::optional<std::string> iso_time(const ASN1_GENERALIZEDTIME* time) {
  std::tm parts{};
  if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1) return std::nullopt;
  char text[80];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
  return std::string(text);
}

// genTime of the TSTInfo a timestamp token encapsulates.
std::optional<std::string> token_gen_time(CMS_ContentInfo* cms) {
  if (OBJ_obj2nid(CMS_get0_eContentType(cms)) != NID_id_smime_ct_TSTInfo) return std::nullopt;
  ASN1_OCTET_STRING** content = CMS_get0_content(cms);
  if (content == nullptr || *content == nullptr) return std::nullopt;
  const unsigned char* p = ASN1_STRING_get0_data(*content);
  std::unique_ptr<TS_TST_INFO, TstInfoFree> info(d2i_TS_TST_INFO(nullptr, &p, ASN1_STRING_length(*content)));
  if (!info) return std::nullopt;
  return iso_time(TS_TST_INFO_get_time(info.get()));
}

CMS_SignerInfo* first_signer(CMS_ContentInfo* cms) {
  STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(cms);
  if (signers == nullptr || sk_CMS_SignerInfo_num(signers) < 1) return nullptr;
  return sk_CMS_SignerInfo_value(signers, 0);
}

// The common name of the certificate the signer info names, among those
// the CMS carries.
std::string signer_name(CMS_ContentInfo* cms, CMS_SignerInfo* signer) {
  std::unique_ptr<STACK_OF(X509), CertsFree> certificates(CMS_get1_certs(cms));
  if (!certificates) return {};
  for (int i = 0; i < sk_X509_num(certificates.get()); ++i) {
    X509* certificate = sk_X509_value(certificates.get(), i);
    if (CMS_SignerInfo_cert_cmp(signer, certificate) != 0) continue;
    unsigned char* der = nullptr;
    const int length = i2d_X509(certificate, &der);
    if (length <= 0) return {};
    std::string name = signer_display_name(ByteView(der, static_cast<size_t>(length)));
    OPENSSL_free(der);
    return name;
  }
  return {};
}

// The signature timestamp among the signer's unsigned attributes.
std::optional<std::string> signature_timestamp_time(CMS_SignerInfo* signer) {
  const int index = CMS_unsigned_get_attr_by_NID(signer, NID_id_smime_aa_timeStampToken, -1);
  if (index < 0) return std::nullopt;
  X509_ATTRIBUTE* attribute = CMS_unsigned_get_attr(signer, index);
  ASN1_TYPE* value = attribute ? X509_ATTRIBUTE_get0_type(attribute, 0) : nullptr;
  if (value == nullptr || value->type != V_ASN1_SEQUENCE) return std::nullopt;
  const ASN1_STRING* sequence = value->value.sequence;
  CmsPtr token = parse(ByteView(ASN1_STRING_get0_data(sequence), static_cast<size_t>(ASN1_STRING_length(sequence))));
  if (!token) return std::nullopt;
  return token_gen_time(token.get());
}

}  // namespace

CmsSummary summarize_cms(ByteView cms_bytes) {
  CmsSummary summary;
  CmsPtr cms = parse(cms_bytes);
  if (cms) {
    summary.parsed = true;
    summary.token_time = token_gen_time(cms.get());
    if (CMS_SignerInfo* signer = first_signer(cms.get())) {
      summary.signer = signer_name(cms.get(), signer);
      summary.timestamp_time = signature_timestamp_time(signer);
    }
  }
  ERR_clear_error();
  return summary;
}

}  // namespace ovlix::inspect
