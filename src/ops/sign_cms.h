// The signing entry used by every flow: load the credentials, then build the
// CMS over the given bytes, with a signature timestamp when asked for.
#pragma once

#include <optional>
#include <string>

#include "base/bytes.h"
#include "base/result.h"
#include "cms/signed_data.h"

namespace ovlix {

// Where to obtain a signature timestamp.
struct TimestampSettings {
  std::optional<std::string> url;   // absent: the built-in authorities
  std::optional<std::string> auth;  // "user:password" for basic authentication
  bool fallback = true;  // false: never ask the built-in fallback authority
};

struct CmsRequest {
  ByteView data;                  // the bytes to sign
  ByteView credentials;           // PKCS#12 file or PEM text
  std::string password;           // PKCS#12 password
  bool pades = false;
  std::string hash_algo = "sha256";
  std::optional<TimestampSettings> timestamp;  // absent: no timestamp
  std::optional<ByteView> revocation_info;
};

// Messages: those of credential loading, unchanged, then those of
// sign_with_credentials.
Result<Bytes> sign_cms(const CmsRequest& request);

// Builds the CMS from already loaded credentials (`input.unsigned_attribute`
// is ignored). With timestamp settings, the SHA-256 of the signature value
// of this first build is timestamped (timestamp_with_fallback) and the CMS
// is built again with the token as the id-aa-timeStampToken unsigned
// attribute, keeping the first build's signature, the one that was
// timestamped. Messages: those of build_signed_data; "token any: {}";
// those of the timestamp client, unchanged.
Result<Bytes> sign_with_credentials(SignedDataInput input,
                                    const std::optional<TimestampSettings>& timestamp);

}  // namespace ovlix
