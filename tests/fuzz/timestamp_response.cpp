// Reading a timestamp authority's answer. Input: the 32-byte digest that
// was sent, then the response body.
#include <cstdint>

#include "tsa/timestamp_client.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kDigest = 32;
  if (size < kDigest) return 0;
  (void)ovlix::token_from_response(ovlix::ByteView(data + kDigest, size - kDigest),
                                   ovlix::ByteView(data, kDigest))
      .ok();
  return 0;
}
