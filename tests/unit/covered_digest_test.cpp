// The file-signing path hashes the covered bytes itself (in windows it lets
// go as it passes). These tests hold that the signing asks for that digest
// exactly once per signature and that a failing digest fails the signing.

#include <gtest/gtest.h>

#include <string>

#include "ops/sign.h"
#include "pdf_checks.h"
#include "pdf_fixture.h"
#include "test_support.h"

namespace ovlix {
namespace {

constexpr std::string_view kOptions = R"({"password":"test-pass","placements":[]})";

// sign_pfx with a digest callback, the options read as the file path reads them.
Result<SplitFile> sign_hashed_by(const Bytes& pdf, const Bytes& pfx, const CoveredDigest& digest) {
  const nlohmann::json doc = nlohmann::json::parse(kOptions);
  auto options = read_sign_options(doc, Operation::kSignPfx);
  if (!options.ok()) return std::move(options).take_error();
  return sign_pfx(pdf, pfx, doc, *options, digest);
}

TEST(CoveredDigest, AskedOnceAndGivesTheSameBytes) {
  const Bytes pdf = test::make_pdf({});
  const Bytes pfx = test::read_file(test::pki_path("leaf-modern.p12"));
  int calls = 0;
  uint64_t hashed = 0;
  const CoveredDigest counting = [&](crypto::DigestKind kind, const ByteParts& parts) -> Result<Bytes> {
    ++calls;
    for (ByteView part : parts) hashed += part.size();
    return crypto::digest(kind, parts);
  };
  auto by_callback = sign_hashed_by(pdf, pfx, counting);
  ASSERT_TRUE(by_callback.ok()) << by_callback.message();
  auto in_memory = sign_pfx(pdf, pfx, kOptions);
  ASSERT_TRUE(in_memory.ok()) << in_memory.message();

  EXPECT_EQ(calls, 1);
  const Bytes out = by_callback->joined();
  EXPECT_EQ(out, in_memory->joined());
  // The covered bytes are everything but the signature's hex string.
  EXPECT_GT(hashed, pdf.size());
  EXPECT_LT(hashed, out.size());
  EXPECT_TRUE(test::last_signature_valid_and_total(test::check_pdf(out)));
}

TEST(CoveredDigest, FailureFailsTheSigning) {
  const Bytes pdf = test::make_pdf({});
  const Bytes pfx = test::read_file(test::pki_path("leaf-modern.p12"));
  const CoveredDigest failing = [](crypto::DigestKind, const ByteParts&) -> Result<Bytes> {
    return make_error("read: input changed under us");
  };
  auto result = sign_hashed_by(pdf, pfx, failing);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.message(), "read: input changed under us");
}

}  // namespace
}  // namespace ovlix
