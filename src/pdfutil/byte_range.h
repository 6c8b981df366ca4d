// The signature container: a fixed-width /ByteRange array and a zero-filled
// hexadecimal /Contents string, written by the preparation step and found
// again afterwards by a text search over the saved bytes. Nothing here
// changes the length of a file, so offsets stay valid once written.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "base/bytes.h"
#include "base/result.h"

namespace ovlix {

// The placeholder text written for /ByteRange before the save.
inline constexpr std::string_view kByteRangePlaceholder = "[0 9999999999 9999999999 9999999999]";

using ByteRange = std::array<uint64_t, 4>;  // 0, a, b, c

struct ContentsLocation {
  size_t open = 0;   // offset of the "<" that opens the /Contents string
  size_t close = 0;  // offset of its closing ">"
};

struct FinalizedRange {
  size_t open = 0;   // offsets within the bytes searched
  size_t close = 0;
  ByteRange range{};  // offsets within the whole file
};

// Finds the hexadecimal /Contents string that follows the last /ByteRange.
// Messages: "no /ByteRange", "no /Contents", ">".
Result<ContentsLocation> locate_contents(ByteView bytes);

// Overwrites the last /ByteRange array in place with the real offsets, padded
// with spaces to the placeholder's width. `bytes` may be the end of a file
// that starts `base` bytes earlier. Messages: those of locate_contents,
// "[", "]", "ByteRange placeholder too short".
Result<FinalizedRange> finalize_byte_range(std::span<uint8_t> bytes, uint64_t base = 0);

// The same for the signature dictionary written at `object_offset` (a file
// rewritten in full may hold other signature dictionaries after it): the
// first /ByteRange at or after that offset is used.
Result<ContentsLocation> locate_contents_at(ByteView bytes, size_t object_offset);
Result<FinalizedRange> finalize_byte_range_at(std::span<uint8_t> bytes, size_t object_offset);

// The covered bytes: [0, a) followed by [b, end).
Bytes cut_to_be_signed(ByteView bytes, const ByteRange& range);

}  // namespace ovlix
