#include "cms/cms_pfx.h"

#include "cms/credentials.h"
#include "cms/sign_cms.h"
#include "options/sign_options.h"
#include "revocation/collect.h"

namespace ovlix {

Result<Bytes> cms_pfx(ByteView data, ByteView credentials, std::string_view options_text) {
  OVLIX_TRY_ASSIGN(const SignOptions options, parse_sign_options(options_text, Operation::kCmsPfx));
  CmsRequest request;
  request.data = data;
  request.credentials = credentials;
  request.password = options.password;
  request.pades = options.pades;
  request.hash_algo = options.hash_algo;
  // This export never sends authority credentials.
  if (options.timestamp) request.timestamp = TimestampSettings{options.tsa_url, std::nullopt};
  // Revocation data for the signer's chain, gathered best effort: when
  // nothing can be fetched the signature carries none.
  std::optional<Bytes> revocation_info;
  if (options.revocation) {
    OVLIX_TRY_ASSIGN(const Credentials loaded, load_credentials(credentials, options.password));
    std::vector<Bytes> certificates{loaded.certificate};
    certificates.insert(certificates.end(), loaded.chain.begin(), loaded.chain.end());
    revocation_info = build_revocation_archival(certificates);
    if (revocation_info) request.revocation_info = ByteView(*revocation_info);
  }
  return sign_cms(request);
}

}  // namespace ovlix
