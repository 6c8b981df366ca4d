// The certificate scan and the status lookup over an OCSP response.
#include <cstdint>

#include "revocation/ocsp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ovlix::ByteView response(data, size);
  const auto certificates = ovlix::ocsp_response_certificates(response);
  // A CertID-like prefix of the input itself, so that "found" is reachable.
  const ovlix::ByteView cert_id = response.first(size < 24 ? size : 24);
  (void)ovlix::ocsp_status(response, cert_id);
  (void)certificates.size();
  return 0;
}
