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
};

// Finalises the byte range of saved bytes and cuts out the covered bytes.
Result<PreparedDocument> finish_prepared(Bytes saved);

}  // namespace ovlix
