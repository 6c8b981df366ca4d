// A PDF saved with its signature placeholders, its byte range final, and the
// bytes that the signature will cover.
#pragma once

#include "base/bytes.h"
#include "base/result.h"
#include "pdf/byte_range.h"
#include "pdf/split_file.h"

namespace ovlix {

struct PreparedDocument {
  SplitFile file;  // /ByteRange final, /Contents all "0" (in the tail)
  SignaturePlaceholder placeholder;
  ByteRange byte_range{};

  // The covered bytes, as views into `file`.
  ByteParts covered() const { return covered_parts(file, byte_range[1], byte_range[2]); }
};

// Writes the byte range of a saved file whose signature placeholders lie
// where `placeholder` says (always in the tail: a new signature dictionary
// is part of what was written after the input).
Result<PreparedDocument> finish_prepared(SplitFile saved, const SignaturePlaceholder& placeholder);

// Writes the CMS into the prepared document's placeholder.
Result<void> embed_prepared(PreparedDocument& prepared, ByteView cms);

}  // namespace ovlix
