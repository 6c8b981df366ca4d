#include "cms/cms_pfx.h"

#include "cms/sign_cms.h"
#include "options/sign_options.h"

namespace ovlix {

Result<Bytes> cms_pfx(ByteView data, ByteView credentials, std::string_view options_text) {
  OVLIX_TRY_ASSIGN(const SignOptions options, parse_sign_options(options_text, Operation::kCmsPfx));
  if (options.timestamp) {
    // Signing without the requested timestamp would hand back a weaker
    // signature than asked for.
    return make_error("timestamp: signature timestamps are not available in this build");
  }
  CmsRequest request;
  request.data = data;
  request.credentials = credentials;
  request.password = options.password;
  request.pades = options.pades;
  request.hash_algo = options.hash_algo;
  // Revocation data is gathered best effort; with no source of it the
  // signature carries none, as when every fetch fails.
  return sign_cms(request);
}

}  // namespace ovlix
