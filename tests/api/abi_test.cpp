// The exported C interface, loaded from libovlix.so as a caller would.
#include <gtest/gtest.h>

#include <cstdlib>

#include <string>

#include <qpdf/QPDF.hh>

#include "ovlix.h"
#include "pdf_fixture.h"
#include "test_support.h"

namespace {

using ovlix::Bytes;
using ovlix::test::read_pki;

struct Call {
  ovlix_status status = -1;
  Bytes out;
  std::string text() const { return std::string(out.begin(), out.end()); }
};

// Copies the returned buffer and releases it with the reported length.
Call take(ovlix_status status, uint8_t* out, size_t out_len) {
  Call call;
  call.status = status;
  if (out_len != 0) call.out.assign(out, out + out_len);
  ovlix_free(out, out_len);
  return call;
}

Call cms_pfx(const Bytes& data, const Bytes& credentials, const char* opts) {
  uint8_t* out = nullptr;
  size_t out_len = 0;
  const ovlix_status status = ovlix_cms_pfx(data.data(), data.size(), credentials.data(),
                                            credentials.size(), opts, &out, &out_len);
  return take(status, out, out_len);
}

TEST(Abi, Version) { EXPECT_STREQ(ovlix_version(), "1.0.5"); }

TEST(Abi, InvalidUtf8OptionsAreRejectedWithTheDecoderFault) {
  const Bytes pem = read_pki("key-then-certs.pem");
  struct Case {
    const char* opts;
    const char* message;
  } cases[] = {
      {"\xff", "utf-8: invalid utf-8 sequence of 1 bytes from index 0"},
      {"{}\x80", "utf-8: invalid utf-8 sequence of 1 bytes from index 2"},
      {"{\"a\":\"\xc3\"}", "utf-8: invalid utf-8 sequence of 1 bytes from index 6"},
      {"ab\xc3", "utf-8: incomplete utf-8 byte sequence from index 2"},
      {"\xe2\x82", "utf-8: incomplete utf-8 byte sequence from index 0"},
      {"\xe2\x28\xa1", "utf-8: invalid utf-8 sequence of 1 bytes from index 0"},
      {"x\xe2\x82\x28", "utf-8: invalid utf-8 sequence of 2 bytes from index 1"},
      {"\xf0\x9f\x98\x28", "utf-8: invalid utf-8 sequence of 3 bytes from index 0"},
      {"\xed\xa0\x80", "utf-8: invalid utf-8 sequence of 1 bytes from index 0"},  // surrogate
      {"\xc0\xaf", "utf-8: invalid utf-8 sequence of 1 bytes from index 0"},      // overlong
      {"\xf4\x90\x80\x80", "utf-8: invalid utf-8 sequence of 1 bytes from index 0"},  // > U+10FFFF
  };
  for (const auto& c : cases) {
    const Call call = cms_pfx({1, 2, 3}, pem, c.opts);
    EXPECT_EQ(call.status, OVLIX_ERROR) << c.message;
    EXPECT_EQ(call.text(), c.message);
  }
}

// Runs one export call and takes its buffer, in that order.
template <typename Export>
Call call_with(Export&& export_call) {
  uint8_t* out = nullptr;
  size_t out_len = 0;
  const ovlix_status status = export_call(&out, &out_len);
  return take(status, out, out_len);
}

TEST(Abi, NullArgumentsStandForEmptyInputs) {
  const Bytes pem = read_pki("key-then-certs.pem");

  // A null options pointer is "{}".
  const Call with_null = call_with([&](uint8_t** out, size_t* len) {
    return ovlix_cms_pfx(nullptr, 0, pem.data(), pem.size(), nullptr, out, len);
  });
  EXPECT_EQ(with_null.status, OVLIX_OK) << with_null.text();
  const Call with_empty_object = cms_pfx({}, pem, "{}");
  EXPECT_EQ(with_null.out, with_empty_object.out);

  // A null data pointer with a length is the empty content, never a read.
  const Call null_data = call_with([&](uint8_t** out, size_t* len) {
    return ovlix_cms_pfx(nullptr, 4096, pem.data(), pem.size(), "{}", out, len);
  });
  EXPECT_EQ(null_data.out, with_empty_object.out);

  // A null credential pointer is an empty credential file.
  const Call no_credentials = call_with([&](uint8_t** out, size_t* len) {
    return ovlix_cms_pfx(nullptr, 0, nullptr, 64, "", out, len);
  });
  EXPECT_EQ(no_credentials.status, OVLIX_ERROR);
  EXPECT_EQ(no_credentials.text().rfind("pkcs12: ", 0), 0u) << no_credentials.text();

  // A null PDF pointer is an empty PDF.
  const Call no_pdf = call_with(
      [&](uint8_t** out, size_t* len) { return ovlix_embed(nullptr, 100, nullptr, 50, out, len); });
  EXPECT_EQ(no_pdf.status, OVLIX_ERROR);
  EXPECT_EQ(no_pdf.text(), "no /ByteRange");
}

TEST(Abi, NullOutParametersAreSkipped) {
  const Bytes pem = read_pki("key-then-certs.pem");
  size_t out_len = 0;
  EXPECT_EQ(ovlix_cms_pfx(nullptr, 0, pem.data(), pem.size(), "{}", nullptr, &out_len), OVLIX_OK);
  EXPECT_GT(out_len, 0u);
  EXPECT_EQ(ovlix_cms_pfx(nullptr, 0, pem.data(), pem.size(), "{", nullptr, nullptr), OVLIX_ERROR);
  EXPECT_EQ(ovlix_embed(nullptr, 0, nullptr, 0, nullptr, nullptr), OVLIX_ERROR);
}

TEST(Abi, FreeIgnoresNullAndEmpty) {
  // Run apart: a free that touched these pointers would bring it down.
  EXPECT_EXIT(
      {
        ovlix_free(nullptr, 0);
        ovlix_free(nullptr, 99);
        ovlix_free(reinterpret_cast<uint8_t*>(1), 0);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(Abi, FailureWithAnEmptyInputStillReturnsItsMessage) {
  uint8_t* out = nullptr;
  size_t out_len = 99;
  EXPECT_EQ(ovlix_embed(reinterpret_cast<const uint8_t*>(""), 0, nullptr, 0, &out, &out_len),
            OVLIX_ERROR);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out), out_len), "no /ByteRange");
  ovlix_free(out, out_len);
}

// The producer that a metadata update writes, which carries the brand.
bool producer_has(const std::string& text) {
  const Bytes pdf = ovlix::test::make_pdf({});
  uint8_t* out = nullptr;
  size_t out_len = 0;
  const ovlix_status status =
      ovlix_set_metadata(pdf.data(), pdf.size(), R"({"title":"Brand"})", &out, &out_len);
  const Call updated = take(status, out, out_len);
  if (updated.status != OVLIX_OK) return false;
  QPDF reader;
  reader.processMemoryFile("updated", reinterpret_cast<const char*>(updated.out.data()),
                           updated.out.size());
  const std::string producer = reader.getTrailer().getKey("/Info").getKey("/Producer").getUTF8Value();
  return producer.find(text) != std::string::npos;
}

TEST(Abi, BrandAndFastSigningSwitchesAcceptAnything) {
  ovlix_set_brand("Some Brand!");  // letters and digits kept, lower-cased
  EXPECT_TRUE(producer_has("Ovlix_somebrand"));
  ovlix_set_brand("\xff\xfe");  // not UTF-8: ignored
  EXPECT_TRUE(producer_has("Ovlix_somebrand"));
  ovlix_set_brand(nullptr);  // the default again
  EXPECT_FALSE(producer_has("Ovlix_somebrand"));
  EXPECT_TRUE(producer_has("Ovlix"));

  const Bytes pem = read_pki("key-then-certs.pem");
  for (int32_t flag : {1, 1, 0, -7}) {
    ovlix_set_fast_signing(flag);
    EXPECT_EQ(cms_pfx({'x'}, pem, "{}").status, OVLIX_OK) << flag;
  }
}

// Every digest and profile, with modern and legacy PKCS#12 and PEM, gives a
// CMS that openssl verifies over the same bytes against the test root.
TEST(CmsPfx, OpensslVerifiesEveryDigestAndProfile) {
  const std::string dir = ovlix::test::make_temp_dir();
  const Bytes data = {'%', 'P', 'D', 'F', '-', '1', '.', '7', '\n', 0, 1, 2, 0xFF};
  ovlix::test::write_file(dir + "/data.bin", data);
  struct Credential {
    const char* file;
    const char* password;
  } credentials[] = {{"leaf-modern.p12", "test-pass"},
                     {"leaf-legacy.p12", "test-pass"},
                     {"certs-then-key.pem", ""}};
  for (const auto& credential : credentials) {
    const Bytes file = read_pki(credential.file);
    for (const char* hash : {"sha256", "sha384", "sha512"}) {
      for (const char* pades : {"true", "false"}) {
        const std::string opts = std::string("{\"password\":\"") + credential.password +
                                 "\",\"hash_algo\":\"" + hash + "\",\"pades\":" + pades + "}";
        const Call call = cms_pfx(data, file, opts.c_str());
        ASSERT_EQ(call.status, OVLIX_OK) << opts << ": " << call.text();
        ovlix::test::write_file(dir + "/sig.der", call.out);
        const auto verify = ovlix::test::run_command(
            "openssl cms -verify -binary -inform DER -in " + dir + "/sig.der -content " + dir +
            "/data.bin -CAfile " + ovlix::test::pki_path("root.pem") +
            " -purpose any -out /dev/null");
        EXPECT_EQ(verify.exit_code, 0) << credential.file << " " << opts << "\n" << verify.output;
      }
    }
  }
  ovlix::test::run_command("rm -rf " + dir);
}

TEST(CmsPfx, OptionAndCredentialMessages) {
  const Bytes pfx = read_pki("leaf-modern.p12");
  struct Case {
    const char* opts;
    std::string message_prefix;
  } cases[] = {
      {"{\"password\":\"test-pass\"} x", "options JSON: trailing characters at line 1 column "},
      {"{\"password\":", "options JSON: "},
      {"{\"password\":\"wrong\"}", "pkcs12: "},
  };
  for (const auto& c : cases) {
    const Call call = cms_pfx({}, pfx, c.opts);
    EXPECT_EQ(call.status, OVLIX_ERROR) << c.opts;
    EXPECT_EQ(call.text().rfind(c.message_prefix, 0), 0u) << c.opts << " -> " << call.text();
  }
  // Wrongly typed values are absent: "pades" as a string is the default.
  EXPECT_EQ(cms_pfx({}, pfx, "{\"password\":\"test-pass\",\"pades\":\"yes\"}").out,
            cms_pfx({}, pfx, "{\"password\":\"test-pass\"}").out);
}

}  // namespace
