// The options document as every operation reads it, from the text argument
// on: UTF-8 check, JSON parsing, then the keys of each operation.
#include <cstdint>
#include <string>

#include "cabi/call_frame.h"
#include "options/sign_options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A C text argument ends at its first NUL.
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto checked = ovlix::cabi::input_text(text.c_str());
  if (!checked.ok()) return 0;
  using ovlix::Operation;
  for (Operation op : {Operation::kSignPfx, Operation::kSignField, Operation::kPrepare,
                       Operation::kCmsPfx, Operation::kPrepareFields, Operation::kDocTimestamp}) {
    auto options = ovlix::parse_sign_options(*checked, op);
    if (!options.ok()) continue;  // a bad parse fails every operation; a bad signing_time only sign_pfx
    (void)ovlix::check_ltv_encryption(*options).ok();
  }
  return 0;
}
