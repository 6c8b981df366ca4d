// Standard Base64 (RFC 4648, alphabet with "+" and "/", "=" padding).
#pragma once

#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/result.h"

namespace ovlix {

std::string base64_encode(ByteView data);

// Strict decoding of the canonical form only: the length is a multiple of 4,
// every symbol is from the alphabet, padding appears only as one or two "="
// at the very end, and the bits that padding leaves unused are zero. White
// space is not skipped. On failure the message is a short description:
// "invalid length", "invalid symbol at offset N", "invalid padding" or
// "non-zero trailing bits". The output is sized once, so decoded secrets
// are never left behind in released memory.
Result<Bytes> base64_decode(std::string_view text);

}  // namespace ovlix
