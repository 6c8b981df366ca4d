#include "ops/cms.h"

#include "cms/credentials.h"
#include "ops/sign_cms.h"
#include "ops/signature_request.h"
#include "options/sign_options.h"
#include "revocation/collect.h"

namespace ovlix {
namespace {
Result<Bytes> cms_with_options(ByteView data, const Credentials& loaded, const SignOptions& options);
}  // namespace

Result<Bytes> cms_pfx(ByteView data, ByteView credentials, std::string_view options_text) {
  OVLIX_TRY_ASSIGN(const SignOptions options, parse_sign_options(options_text, Operation::kCmsPfx));
  // Loaded once: the revocation stage and the CMS share them.
  OVLIX_TRY_ASSIGN(const Credentials loaded, load_credentials(credentials, options.password));
  return cms_with_options(data, loaded, options);
}

Result<Bytes> cms_with_loaded(ByteView data, const Credentials& loaded, std::string_view options_text) {
  OVLIX_TRY_ASSIGN(const SignOptions options, parse_sign_options(options_text, Operation::kCmsPfx));
  return cms_with_options(data, loaded, options);
}

namespace {

Result<Bytes> cms_with_options(ByteView data, const Credentials& loaded, const SignOptions& options) {
  // Revocation data for the signer's chain, gathered best effort: when
  // nothing can be fetched the signature carries none.
  std::optional<Bytes> revocation_info;
  if (options.revocation) {
    std::vector<Bytes> certificates{loaded.certificate};
    certificates.insert(certificates.end(), loaded.chain.begin(), loaded.chain.end());
    revocation_info = build_revocation_archival(certificates);
  }

  SignedDataInput input = signed_data_input({data}, loaded, options);
  if (revocation_info) input.revocation_info = ByteView(*revocation_info);
  std::optional<TimestampSettings> timestamp;
  // This export never sends authority credentials.
  if (options.timestamp) timestamp = TimestampSettings{options.tsa_url, std::nullopt, options.tsa_fallback};
  return sign_with_credentials(std::move(input), timestamp);
}

}  // namespace
}  // namespace ovlix
