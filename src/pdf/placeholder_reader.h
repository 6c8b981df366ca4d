// Reading where a written signature dictionary keeps its /ByteRange array
// and /Contents string, by tokenizing that one object (the dictionary's own
// top-level keys; nested values and strings are passed over as tokens).
#pragma once

#include "base/bytes.h"
#include "base/result.h"
#include "pdf/byte_range.h"

namespace ovlix::pdf {

// The placeholders of the object `ref` that starts ("N G obj") at `offset`
// in `bytes`. Messages: "no /ByteRange" (not a dictionary object, or no
// /ByteRange array), "no /Contents" (no hexadecimal /Contents string).
Result<SignaturePlaceholder> read_placeholder(ByteView bytes, ObjRef ref, uint64_t offset);

}  // namespace ovlix::pdf
