// A PDF saved with its signature placeholders, its byte range final, and the
// bytes that the signature will cover.
#pragma once

#include "base/bytes.h"
#include "base/result.h"
#include "pdfutil/byte_range.h"

namespace ovlix {

struct PreparedDocument {
  Bytes pdf;            // /ByteRange final, /Contents all "0"
  ByteRange byte_range{};
  Bytes to_be_signed;   // the covered bytes themselves
  // Where the signature dictionary starts when the file was rewritten whole
  // (npos: it is the last one in the file).
  size_t signature_offset = npos;
};

// Finalises the byte range of saved bytes and cuts out the covered bytes.
Result<PreparedDocument> finish_prepared(Bytes saved);
// The same for the signature dictionary written at `signature_offset`.
Result<PreparedDocument> finish_prepared_at(Bytes saved, size_t signature_offset);

// Writes the CMS into the prepared document's placeholder.
Result<void> embed_prepared(PreparedDocument& prepared, ByteView cms);

}  // namespace ovlix
