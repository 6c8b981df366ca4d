// Signing a PDF in one call: options, appearance, credentials, placeholder
// size, preparation, CMS and embedding, in that order.
#pragma once

#include <functional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/bytes.h"
#include "base/result.h"
#include "cms/credentials.h"
#include "crypto/openssl_support.h"
#include "options/sign_options.h"
#include "pdf/split_file.h"

namespace ovlix {

// The first failing stage's message is returned unchanged; nothing partial
// is ever returned.
Result<SplitFile> sign_pfx(ByteView pdf, ByteView pfx, std::string_view options_text);

// The same with credentials loaded beforehand (a signer handle's): the
// options' "password" is not read. Same bytes as sign_pfx with the
// credentials these came from.
Result<SplitFile> sign_with_loaded(ByteView pdf, const Credentials& loaded, std::string_view options_text);

// Hashes the covered bytes in the caller's stead: a file signed where it
// lies hashes its borrowed head in windows that it lets go as it passes.
using CoveredDigest = std::function<Result<Bytes>(crypto::DigestKind, const ByteParts&)>;

// The same signing, with the options already read by the caller (`doc`
// holds the appearance keys) and the covered bytes' digest taken from
// `digest` when it is set. The output bytes do not depend on who hashes.
Result<SplitFile> sign_pfx(ByteView pdf, ByteView pfx, const nlohmann::json& doc, const SignOptions& options,
                           const CoveredDigest& digest);

// The placeholder size for a signature with these certificates and extras:
// 3000 bytes plus the certificates and revocation data, 9000 more for a
// timestamp, plus a fifth, at least 8192.
uint64_t placeholder_size(uint64_t certificate_bytes, uint64_t revocation_bytes, bool timestamp);

}  // namespace ovlix
