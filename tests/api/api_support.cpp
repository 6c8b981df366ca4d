#include "api_support.h"

#include "test_support.h"

namespace ovlix::test {

Call call_sign(const Bytes& pdf, const Bytes& credentials, const std::string& opts) {
  return take_call([&](uint8_t** out, size_t* len) {
    return ovlix_sign_pfx(pdf.data(), pdf.size(), credentials.data(), credentials.size(),
                          opts.c_str(), out, len);
  });
}

Call call_sign_field(const Bytes& pdf, const Bytes& credentials, const std::string& opts) {
  return take_call([&](uint8_t** out, size_t* len) {
    return ovlix_sign_field(pdf.data(), pdf.size(), credentials.data(), credentials.size(),
                            opts.c_str(), out, len);
  });
}

Call call_prepare_fields(const Bytes& pdf, const std::string& opts) {
  return take_call([&](uint8_t** out, size_t* len) {
    return ovlix_prepare_fields(pdf.data(), pdf.size(), opts.c_str(), out, len);
  });
}

PrepareCall call_prepare(const Bytes& pdf, const std::string& opts) {
  PrepareCall result;
  uint8_t* tbs = nullptr;
  size_t tbs_len = 0;
  result.prepared = take_call([&](uint8_t** out, size_t* len) {
    return ovlix_prepare(pdf.data(), pdf.size(), opts.c_str(), out, len, &tbs, &tbs_len);
  });
  if (result.prepared.ok()) {
    result.to_be_signed.assign(tbs, tbs + tbs_len);
    ovlix_free(tbs, tbs_len);
  }
  return result;
}

Call call_cms(const Bytes& data, const Bytes& credentials, const std::string& opts) {
  return take_call([&](uint8_t** out, size_t* len) {
    return ovlix_cms_pfx(data.data(), data.size(), credentials.data(), credentials.size(),
                         opts.c_str(), out, len);
  });
}

Call call_embed(const Bytes& pdf, const Bytes& cms) {
  return take_call([&](uint8_t** out, size_t* len) {
    return ovlix_embed(pdf.data(), pdf.size(), cms.data(), cms.size(), out, len);
  });
}

const Bytes& signer_p12() {
  static const Bytes p12 = read_pki("leaf-modern.p12");
  return p12;
}

std::string with_password(const std::string& json_members) {
  return "{\"password\":\"test-pass\"" + (json_members.empty() ? "" : "," + json_members) + "}";
}

Call call_decrypt(const Bytes& pdf, const char* password) {
  return take_call([&](uint8_t** out, size_t* len) {
    return ovlix_decrypt(pdf.data(), pdf.size(), password, out, len);
  });
}

Call call_metadata(const Bytes& pdf, const std::string& json) {
  return take_call([&](uint8_t** out, size_t* len) {
    return ovlix_set_metadata(pdf.data(), pdf.size(), json.c_str(), out, len);
  });
}

Call call_doctimestamp(const Bytes& pdf, const std::string& opts) {
  return take_call([&](uint8_t** out, size_t* len) {
    return ovlix_add_doctimestamp(pdf.data(), pdf.size(), opts.c_str(), out, len);
  });
}

}  // namespace ovlix::test
