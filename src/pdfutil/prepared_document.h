// A PDF saved with its signature placeholders, its byte range final, and the
// bytes that the signature will cover.
#pragma once

#include "base/bytes.h"
#include "base/result.h"
#include "pdfutil/byte_range.h"
#include "pdfutil/split_file.h"

namespace ovlix {

struct PreparedDocument {
  SplitFile file;  // /ByteRange final, /Contents all "0" (in the tail)
  ByteRange byte_range{};
  // Where the signature dictionary starts in the tail when the file was
  // rewritten whole (npos: it is the last one in the file).
  size_t signature_offset = npos;

  // The covered bytes, as views into `file`.
  ByteParts covered() const { return covered_parts(file, byte_range[1], byte_range[2]); }
};

// Finalises the byte range of a saved update.
Result<PreparedDocument> finish_prepared(SplitFile saved);
// The same for a file rewritten whole, with its signature dictionary written
// at `signature_offset`.
Result<PreparedDocument> finish_prepared_at(Bytes saved, size_t signature_offset);

// Writes the CMS into the prepared document's placeholder.
Result<void> embed_prepared(PreparedDocument& prepared, ByteView cms);

}  // namespace ovlix
