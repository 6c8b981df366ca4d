// A digest fed in pieces, for inputs read in windows (a mapped file whose
// pages are dropped as they are hashed).
#pragma once

#include "base/bytes.h"
#include "base/result.h"
#include "crypto/openssl_handles.h"
#include "crypto/openssl_support.h"

namespace ovlix::crypto {

class DigestStream {
 public:
  explicit DigestStream(DigestKind kind);

  // Messages: "digest: cannot start ...", "digest: update failed ...".
  Result<void> update(ByteView data);
  // The digest, digest_length(kind) bytes (SHAKE256 gives 64). Message:
  // "digest: cannot finish ...".
  Result<Bytes> finish();

 private:
  DigestKind kind_;
  MdCtxPtr context_;
  bool started_ = false;
};

}  // namespace ovlix::crypto
