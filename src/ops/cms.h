// ovlix_cms_pfx: the external-signing step that turns bytes to sign into a
// detached CMS with credentials from a PKCS#12 file or PEM text.
#pragma once

#include <string_view>

#include "base/bytes.h"
#include "base/result.h"
#include "cms/credentials.h"

namespace ovlix {

// Reads "password", "hash_algo", "pades", "timestamp", "tsa_url" and
// "revocation" from the options text and signs `data`.
Result<Bytes> cms_pfx(ByteView data, ByteView credentials, std::string_view options_text);

// The same with credentials loaded beforehand (a signer handle's): the
// options' "password" is not read.
Result<Bytes> cms_with_loaded(ByteView data, const Credentials& loaded, std::string_view options_text);

}  // namespace ovlix
