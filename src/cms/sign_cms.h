// The signing entry used by every flow: load the credentials, then build the
// CMS over the given bytes.
#pragma once

#include <optional>
#include <string>

#include "base/bytes.h"
#include "base/result.h"

namespace ovlix {

struct CmsRequest {
  ByteView data;                  // the bytes to sign
  ByteView credentials;           // PKCS#12 file or PEM text
  std::string password;           // PKCS#12 password
  bool pades = false;
  std::string hash_algo = "sha256";
  std::optional<ByteView> revocation_info;
};

// Messages: those of credential loading, unchanged, then those of
// build_signed_data.
Result<Bytes> sign_cms(const CmsRequest& request);

}  // namespace ovlix
