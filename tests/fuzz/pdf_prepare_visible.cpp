// PDF loading and preparing a visible signature with text lines, border and
// background on arbitrary bytes: the widget, page and form registration.
#include <cstdint>

#include "fields/signature_preparation.h"
#include "ops/prepare.h"

namespace {
constexpr char kVisibleOptions[] =
    R"({"page":1,"rect":[300,55,575,175],"cn":"Fuzz Signer","org":"Ovlix","reason":"Fuzzing",)"
    R"("location":"Here","border":true,"bg_color":"#f0f0ff","field_name":"Sig","mode":"multi"})";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto prepared = ovlix::prepare_with_options(ovlix::ByteView(data, size), kVisibleOptions);
  (void)prepared.ok();
  return 0;
}
