/*
 * Gathers revocation evidence for a list of certificates and has add_dss write it into the PDF as
 * a store with a VRI entry. Both stages fill a DssMaterial with certificates, CRLs and OCSP
 * responses, then pass it on with the byte range it belongs to. The second stage first appends a
 * timestamp, so its evidence comes from that timestamp's token.
 */
#include "ltv/ltv_stages.h"

#include <algorithm>

#include "cms/cms_reader.h"
#include "ltv/document_timestamp.h"
#include "ltv/dss.h"
#include "ltv/store_crls.h"
#include "revocation/collect.h"
#include "revocation/ocsp.h"

namespace ovlix {

// The signature must already be in `signed_pdf`, as `signature_range` is the byte range add_dss
// uses for the VRI entry.
Result<Bytes> add_signer_validation_data(ByteView signed_pdf, const ByteRange& signature_range,
                                         const std::vector<Bytes>& certificates,
                                         const std::optional<std::string>& password) {
  DssMaterial material;
  material.ocsp_responses = collect_ocsp_responses(certificates);
  material.crls = crls_for_store(collect_crls(certificates));
  material.certificates = certificates;
  // An OCSP response may be signed by a responder whose certificate is not in the caller's list,
  // so the ones it carries are stored too.
  for (const Bytes& response : material.ocsp_responses) {
    for (Bytes& certificate : ocsp_response_certificates(response)) {
      material.certificates.push_back(std::move(certificate));
    }
  }
  // Lexicographic byte order; a prefix sorts first.
  std::sort(material.certificates.begin(), material.certificates.end());
  // std::unique drops only adjacent equals, which is why the sort comes first: B, A, B is sorted
  // to A, B, B and ends as A, B.
  material.certificates.erase(std::unique(material.certificates.begin(), material.certificates.end()),
                              material.certificates.end());
  return add_dss(signed_pdf, material, signature_range, password);
}

Result<Bytes> add_archive_timestamp(ByteView pdf, const std::optional<std::string>& tsa_url,
                                    const std::optional<std::string>& tsa_auth,
                                    uint64_t contents_size,
                                    const std::optional<std::string>& password, bool tsa_fallback) {
  OVLIX_TRY_ASSIGN(const TimestampedDocument stamped,
                   add_document_timestamp(pdf, tsa_url, tsa_auth, contents_size, password, tsa_fallback));
  DssMaterial material;
  material.certificates = cms_certificates(stamped.token);
  material.crls = crls_for_store(collect_crls(material.certificates));
  material.ocsp_responses = collect_ocsp_responses(material.certificates);
  // The store goes on top of the stamped bytes, not the `pdf` passed in, because `byte_range`
  // describes the new timestamp there.
  return add_dss(stamped.pdf, material, stamped.byte_range, password);
}

}  // namespace ovlix
