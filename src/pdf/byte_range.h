// The signature container: a fixed-width /ByteRange array and a zero-filled
// hexadecimal /Contents string in a signature dictionary. The writer reports
// where it put them (a SignaturePlaceholder); the byte range is then written
// over its placeholder and the signature into the string, in place. Nothing
// here changes the length of a file, so offsets stay valid once written.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "base/bytes.h"
#include "base/result.h"
#include "pdf/pdf_value.h"

namespace ovlix {

// The placeholder text written for /ByteRange before the save.
inline constexpr std::string_view kByteRangePlaceholder = "[0 9999999999 9999999999 9999999999]";

using ByteRange = std::array<uint64_t, 4>;  // 0, a, b, c

// Where a signature dictionary's placeholders lie, as offsets into the whole
// file.
struct SignaturePlaceholder {
  pdf::ObjRef object;             // the signature dictionary
  uint64_t byte_range_open = 0;   // the "[" of its /ByteRange array
  uint64_t byte_range_close = 0;  // the "]" that closes it
  uint64_t contents_open = 0;     // the "<" of its /Contents string
  uint64_t contents_close = 0;    // the ">" that closes it

  // Hexadecimal digits the /Contents string has room for.
  uint64_t capacity() const { return contents_close - contents_open - 1; }
  // The range that leaves out the /Contents string in a file of `file_size`.
  ByteRange byte_range(uint64_t file_size) const;
};

// Overwrites the /ByteRange placeholder with the real offsets, padded with
// spaces to its width. `bytes` is the end of a file of `file_size` bytes that
// starts `base` bytes earlier and holds the placeholder. Messages:
// "ByteRange placeholder too short", and "internal: ..." when the offsets do
// not name the placeholder's brackets.
Result<ByteRange> write_byte_range(std::span<uint8_t> bytes, uint64_t base, uint64_t file_size,
                                   const SignaturePlaceholder& placeholder);

// Writes `cms` as upper-case hexadecimal into the /Contents string, filling
// the rest with "0", in place; `bytes` starts `base` bytes into the file. The
// CMS is not parsed. Message: "CMS N bytes too big for the M-hex container
// (raise contents_size)".
Result<void> write_contents(std::span<uint8_t> bytes, uint64_t base, const SignaturePlaceholder& placeholder,
                            ByteView cms);

// The covered bytes: [0, a) followed by [b, end).
Bytes cut_to_be_signed(ByteView bytes, const ByteRange& range);

}  // namespace ovlix
