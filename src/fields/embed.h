// Writing a finished CMS signature into a prepared PDF.
#pragma once

#include <span>

#include "base/bytes.h"
#include "base/result.h"

namespace ovlix {

// Writes `cms` as upper-case hexadecimal into the /Contents string that
// follows the last /ByteRange, filling the rest with "0", in place. The CMS
// is not parsed. Messages: "no /ByteRange", "no /Contents", ">",
// "CMS N bytes too big for the M-hex container (raise contents_size)".
Result<void> embed_cms(std::span<uint8_t> pdf, ByteView cms);

// The same for the signature dictionary written at `object_offset`.
Result<void> embed_cms_at(std::span<uint8_t> pdf, ByteView cms, size_t object_offset);

}  // namespace ovlix
