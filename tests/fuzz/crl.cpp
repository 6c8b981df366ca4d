// Decoding a CRL and looking a serial number up in it. Input: one byte n,
// n bytes of serial number, then the CRL.
#include <cstdint>

#include "revocation/crl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t serial_size = data[0] % 24;
  if (size < 1 + serial_size) return 0;
  const ovlix::ByteView serial(data + 1, serial_size);
  const ovlix::ByteView crl(data + 1 + serial_size, size - 1 - serial_size);
  (void)ovlix::crl_listing(crl, serial);
  return 0;
}
