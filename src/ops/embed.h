// ovlix_embed: the last step of external signing.
#pragma once

#include <span>

#include "base/bytes.h"
#include "base/result.h"

namespace ovlix {

// Writes `cms` into the /Contents placeholder of the signature dictionary
// that the prepared PDF's last update added, in place (the file keeps its
// length). The CMS must be a BER or DER ContentInfo holding a SignedData (a
// timestamp token is one). Messages: those of locate_last_signature, then
// "the CMS is not a ContentInfo holding a SignedData", then "CMS N bytes too
// big for the M-hex container (raise contents_size)".
Result<void> embed_signature(std::span<uint8_t> pdf, ByteView cms);

}  // namespace ovlix
