// Limits on what a loaded PDF may ask of us, checked once after loading so
// that a small hostile file cannot make later steps write unreadable object
// numbers or inflate gigabytes.
#pragma once

#include <cstdint>

#include <qpdf/QPDF.hh>

#include "base/result.h"

namespace ovlix::pdf {

// The highest object number a PDF may use (ISO 32000-1, annex C). New
// objects are numbered after the highest one of the input, so an input at
// or near the limit cannot take an update.
inline constexpr uint32_t kMaxObjectNumber = 8'388'607;

// The inflated size of one object stream. The reader inflates an object
// stream whole when it first needs one of its objects; real ones hold a few
// megabytes at most.
inline constexpr uint64_t kMaxObjectStreamBytes = 64ull << 20;

// Messages: "object number {} is beyond the {} a PDF may use",
// "object stream {} inflates to more than {} bytes".
Result<void> check_object_numbers(uint64_t highest_object_number);
Result<void> check_object_streams(QPDF& qpdf);

}  // namespace ovlix::pdf
