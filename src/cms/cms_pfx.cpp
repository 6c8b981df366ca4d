#include "cms/cms_pfx.h"

#include "cms/sign_cms.h"
#include "options/sign_options.h"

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
  // Revocation data is gathered best effort; with no source of it the
  // signature carries none, as when every fetch fails.
  return sign_cms(request);
}

}  // namespace ovlix
