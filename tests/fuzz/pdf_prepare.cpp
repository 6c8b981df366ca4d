// PDF loading and preparing an invisible signature (the default options of
// ovlix_prepare) on arbitrary bytes.
#include <cstdint>

#include "fields/signature_preparation.h"
#include "ops/prepare.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto prepared = ovlix::prepare_with_options(ovlix::ByteView(data, size), "{}");
  (void)prepared.ok();
  return 0;
}
