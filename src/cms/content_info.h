// Opening a ContentInfo that holds a SignedData: the one reader that every
// DER consumer of signatures and timestamp tokens goes through.
#pragma once

#include "base/bytes.h"
#include "der/der.h"

namespace ovlix {

enum class Trailing { kAllowed, kRefused };

// Positions `signed_data` on the fields of the SignedData inside the
// ContentInfo at the start of `cms`. With Trailing::kRefused nothing may
// follow the ContentInfo. False when `cms` is not such a ContentInfo in DER.
bool open_signed_data(ByteView cms, der::Reader* signed_data, Trailing trailing = Trailing::kAllowed);

}  // namespace ovlix
