// Reading an OCSP response: its certificates and its next update.
#include <cstdint>

#include "revocation/next_update.h"
#include "revocation/ocsp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ovlix::ByteView response(data, size);
  const auto certificates = ovlix::ocsp_response_certificates(response);
  (void)ovlix::ocsp_next_update(response);
  (void)certificates.size();
  return 0;
}
