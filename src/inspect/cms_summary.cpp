/*
 * Opens CMS bytes and extracts a signer name and up to two times, turning a failed step into an
 * empty value so that a partly readable signature still gives a partial summary. The signer's
 * details are read while the parsed CMS is still held; the CMS itself is then handed over to be
 * tried as a timestamp token.
 */
#include "inspect/cms_summary.h"

#include <optional>

#include <openssl/err.h>

#include "cms/cms_reader.h"
#include "cms/parsed_cms.h"
#include "crypto/openssl_handles.h"

namespace ovlix::inspect {
namespace {

std::optional<std::string> iso_time(const ASN1_GENERALIZEDTIME* time) {
  std::string text = crypto::time_text(time);
  if (text.empty()) return std::nullopt;
  return text;
}

// genTime of the TSTInfo a timestamp token encapsulates.
std::optional<std::string> token_gen_time(ParsedCms token) {
  Result<TimestampToken> stamp = TimestampToken::of(std::move(token));
  if (!stamp.ok()) return std::nullopt;
  return iso_time(stamp->gen_time());
}

// The common name of the certificate the signer info names, among those
// the CMS carries.
std::string signer_name(const ParsedCms& cms, CMS_SignerInfo* signer) {
  X509* certificate = cms.signer_certificate(signer);
  if (certificate == nullptr) return {};
  const Bytes der = crypto::certificate_der(certificate);
  if (der.empty()) return {};
  return signer_display_name(der);
}

// The signature timestamp among the signer's unsigned attributes.
std::optional<std::string> signature_timestamp_time(CMS_SignerInfo* signer) {
  const std::optional<Bytes> token = embedded_timestamp_token(signer);
  if (!token) return std::nullopt;
  std::optional<ParsedCms> opened = ParsedCms::open(*token);
  if (!opened) return std::nullopt;
  return token_gen_time(std::move(*opened));
}

}  // namespace

CmsSummary summarize_cms(ByteView cms_bytes) {
  CmsSummary summary;
  std::optional<ParsedCms> cms = ParsedCms::open(cms_bytes);
  if (cms) {
    summary.parsed = true;
    if (CMS_SignerInfo* signer = cms->first_signer()) {
      summary.signer = signer_name(*cms, signer);
      summary.timestamp_time = signature_timestamp_time(signer);
    }
    // Moves the CMS away, so this has to stay after the signer lookups, whose pointer was obtained
    // from it. An ordinary signature leaves token_time absent.
    summary.token_time = token_gen_time(std::move(*cms));
  }
  // Failed parsing attempts can leave entries in OpenSSL's per-thread error queue, where later
  // code could mistake them for its own.
  ERR_clear_error();
  return summary;
}

}  // namespace ovlix::inspect
