// Where a file's last cross-reference section is: the number after its last
// "startxref", and what stands there.
#pragma once

#include <cstdint>
#include <optional>

#include "base/bytes.h"

namespace ovlix::pdf {

enum class XrefKind { kTable, kStream };

// The offset after the last "startxref" keyword, if it holds a number.
std::optional<uint64_t> startxref_offset(ByteView bytes);

// What stands at `offset`: a classic table ("xref") or a cross-reference
// stream object ("N G obj"). Nothing when it is neither.
std::optional<XrefKind> xref_kind_at(ByteView bytes, uint64_t offset);

}  // namespace ovlix::pdf
