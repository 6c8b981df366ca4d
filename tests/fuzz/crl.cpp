// Reading a CRL, as DER only and as DER or PEM text.
#include <cstdint>

#include "revocation/crl.h"
#include "revocation/next_update.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ovlix::ByteView crl(data, size);
  (void)ovlix::parse_crl(crl, false);
  (void)ovlix::crl_next_update(crl);
  return 0;
}
