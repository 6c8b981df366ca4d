/*
 * Runs an OpenSSL digest over data that arrives in pieces: any number of update calls, then one
 * finish. The constructor cannot return an error, so it records in started_ whether the context
 * was set up, and both methods check that before touching the context.
 */
#include "crypto/digest_stream.h"

namespace ovlix::crypto {

DigestStream::DigestStream(DigestKind kind) : kind_(kind), context_(EVP_MD_CTX_new()) {
  started_ = context_ && EVP_DigestInit_ex(context_.get(), digest_md(kind), nullptr) == 1;
}

Result<void> DigestStream::update(ByteView data) {
  if (!started_) return make_error("digest: " + take_openssl_error("cannot start"));
  if (EVP_DigestUpdate(context_.get(), data.data(), data.size()) != 1) {
    return make_error("digest: " + take_openssl_error("update failed"));
  }
  return {};
}

Result<Bytes> DigestStream::finish() {
  if (!started_) return make_error("digest: " + take_openssl_error("cannot start"));
  Bytes out(digest_length(kind_));
  bool ok;
  if (kind_ == DigestKind::kShake256) {
    // An extendable output: its length is asked for, not given by the digest.
    ok = EVP_DigestFinalXOF(context_.get(), out.data(), out.size()) == 1;
  } else {
    // The length must equal digest_length(kind_), or the buffer would carry bytes the digest never
    // wrote.
    unsigned int length = 0;
    ok = EVP_DigestFinal_ex(context_.get(), out.data(), &length) == 1 && length == out.size();
  }
  if (!ok) return make_error("digest: " + take_openssl_error("cannot finish"));
  return out;
}

}  // namespace ovlix::crypto
