// Credential loading: PKCS#12 files (password "test-pass", the test
// credentials' password, so that seeds decrypt) and PEM text.
#include <cstdint>

#include "cms/credentials.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)ovlix::load_credentials(ovlix::ByteView(data, size), "test-pass").ok();
  return 0;
}
