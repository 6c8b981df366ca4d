// Calling the exports from tests: each helper copies the returned buffer and
// releases it with ovlix_free.
#pragma once

#include <string>

#include "base/bytes.h"
#include "ovlix.h"

namespace ovlix::test {

struct Call {
  ovlix_status status = -1;
  Bytes out;
  std::string text() const { return std::string(out.begin(), out.end()); }
  bool ok() const { return status == OVLIX_OK; }
};

// Runs one export given as a function of its two out-parameters, copies the
// output and frees the library's buffer.
template <typename Export>
Call take_call(Export&& export_call) {
  uint8_t* out = nullptr;
  size_t out_len = 0;
  Call call;
  call.status = export_call(&out, &out_len);
  if (out_len != 0) call.out.assign(out, out + out_len);
  ovlix_free(out, out_len);
  return call;
}

struct PrepareCall {
  Call prepared;
  Bytes to_be_signed;
};

Call call_sign(const Bytes& pdf, const Bytes& credentials, const std::string& opts);
Call call_sign_field(const Bytes& pdf, const Bytes& credentials, const std::string& opts);
Call call_prepare_fields(const Bytes& pdf, const std::string& opts);
PrepareCall call_prepare(const Bytes& pdf, const std::string& opts);
Call call_cms(const Bytes& data, const Bytes& credentials, const std::string& opts);
Call call_embed(const Bytes& pdf, const Bytes& cms);
Call call_decrypt(const Bytes& pdf, const char* password);
Call call_metadata(const Bytes& pdf, const std::string& json);
Call call_doctimestamp(const Bytes& pdf, const std::string& opts);

// The test signer (PKCS#12, password "test-pass") and options for it.
const Bytes& signer_p12();
std::string with_password(const std::string& json_members = "");

}  // namespace ovlix::test
