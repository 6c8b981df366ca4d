// ovlix_embed without state: the placeholder is the one the prepared file's
// last update added, and only a CMS SignedData (DER or BER) is written in.
#include <gtest/gtest.h>

#include "api_support.h"
#include "pdf_checks.h"
#include "test_support.h"

namespace ovlix::test {
namespace {

// Tests that a CMS made elsewhere can be written into a prepared PDF. Both tests follow one path:
// call_prepare yields a PDF with a reserved container and the bytes to sign, call_cms signs those
// bytes, and call_embed receives only the PDF and the CMS. The first test keeps the PDF fixed and
// varies the CMS, the second does the reverse. Refusals are compared by their exact text, so
// rewording a message breaks these tests.
Bytes sample() { return read_file(OVLIX_SOURCE_DIR "/samples/sample.pdf"); }

// The same SignedData with indefinite lengths on its two outer levels, as
// streaming signers write it (BER).
Bytes as_ber(const Bytes& der) {
  // ContentInfo: 30 len { 06 09 <oid> A0 len { SignedData } }
  auto header_length = [](const Bytes& b, size_t at) -> size_t {
    // A set high bit means the low seven bits count the length bytes that follow: 30 82 xx xx
    // gives 2 + 2 = 4, while a short form such as 06 09 gives 2.
    return (b[at + 1] & 0x80) ? 2 + (b[at + 1] & 0x7F) : 2;
  };
  const size_t outer = header_length(der, 0);
  // With a 4-byte outer header and the 9-byte OID this is 4 + 2 + 9 = 15, the offset of the A0
  // tag.
  const size_t oid_end = outer + 2 + der[outer + 1];
  const size_t explicit_header = header_length(der, oid_end);
  Bytes ber = {0x30, 0x80};
  ber.insert(ber.end(), der.begin() + static_cast<std::ptrdiff_t>(outer),
             der.begin() + static_cast<std::ptrdiff_t>(oid_end));
  ber.insert(ber.end(), {0xA0, 0x80});
  // The SignedData is copied unchanged with its definite lengths, so its signature still verifies.
  ber.insert(ber.end(), der.begin() + static_cast<std::ptrdiff_t>(oid_end + explicit_header), der.end());
  // Two end-of-contents markers of two zero bytes each: the first closes A0, the second the outer
  // SEQUENCE.
  ber.insert(ber.end(), {0x00, 0x00, 0x00, 0x00});
  return ber;
}

Bytes raw_rsa_signature(const Bytes& data) {
  const std::string dir = make_temp_dir();
  write_file(dir + "/data.bin", data);
  const CommandResult result = run_command("openssl dgst -sha256 -sign " + pki_path("leaf.key") + " -out " + dir +
                                           "/sig.bin " + dir + "/data.bin");
  // EXPECT, because gtest's ASSERT macros return without a value and so need a void function.
  EXPECT_EQ(result.exit_code, 0) << result.output;
  Bytes signature = read_file(dir + "/sig.bin");
  run_command("rm -rf " + dir);
  return signature;
}

std::string pem_text(const Bytes& der) {
  const std::string dir = make_temp_dir();
  write_file(dir + "/cms.der", der);
  const CommandResult result =
      run_command("openssl cms -cmsout -inform DER -in " + dir + "/cms.der -outform PEM");
  run_command("rm -rf " + dir);
  return result.output;
}

TEST(Embed, WritesOnlyASignedData) {
  // The reason imitates a signature's own entries, so a plain text search for the placeholder
  // could land on this string.
  const PrepareCall prepared = call_prepare(sample(), "{\"reason\":\"/ByteRange [0 1 2 3] /Contents <00>\"}");
  ASSERT_TRUE(prepared.prepared.ok()) << prepared.prepared.text();
  const Call cms = call_cms(prepared.to_be_signed, signer_p12(), with_password());
  ASSERT_TRUE(cms.ok()) << cms.text();
  const std::string pem = pem_text(cms.out);

  const std::string refused = "the CMS is not a ContentInfo holding a SignedData";
  struct Case {
    const char* what;
    Bytes cms;
    bool valid;
  } cases[] = {
      {"DER SignedData", cms.out, true},
      {"BER SignedData (indefinite lengths)", as_ber(cms.out), true},
      {"random bytes", Bytes(3000, 0x5A), false},
      {"the SignedData as PEM text", Bytes(pem.begin(), pem.end()), false},
      {"a raw RSA signature", raw_rsa_signature(prepared.to_be_signed), false},
      {"a certificate (DER, not a ContentInfo)", read_pki("leaf.der"), false},
      {"SignedData followed by other bytes", [&] {
         // The outer length still ends before this byte, which leaves it outside the ContentInfo.
         Bytes b = cms.out;
         b.push_back(0x01);
         return b;
       }(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Call embedded = call_embed(prepared.prepared.out, c.cms);
    if (!c.valid) {
      EXPECT_EQ(embedded.status, OVLIX_ERROR);
      EXPECT_EQ(embedded.text(), refused);
      continue;
    }
    ASSERT_TRUE(embedded.ok()) << embedded.text();
    // The container was reserved in advance; a change in size would shift the offsets that
    // /ByteRange and the cross-references rely on.
    EXPECT_EQ(embedded.out.size(), prepared.prepared.out.size());
    const PdfCheck check = check_pdf(embedded.out);
    EXPECT_EQ(check.qpdf_exit, 0) << check.qpdf_output;
    EXPECT_TRUE(last_signature_valid_and_total(check)) << check.pdfsig_output;
    EXPECT_TRUE(mutool_check(embedded.out).all_digests_ok());
  }
}

TEST(Embed, RefusesWhatIsNotTheLastUpdatesPlaceholder) {
  const PrepareCall prepared = call_prepare(sample(), "{}");
  const Call cms = call_cms(prepared.to_be_signed, signer_p12(), with_password());
  ASSERT_TRUE(cms.ok()) << cms.text();
  // Shows that this CMS fits the untouched file, so the refusals below come from the PDF.
  const Call signed_once = call_embed(prepared.prepared.out, cms.out);
  ASSERT_TRUE(signed_once.ok()) << signed_once.text();
  Bytes appended = prepared.prepared.out;
  for (char ch : std::string("% added later\n")) appended.push_back(static_cast<uint8_t>(ch));
  // 64 bytes take 128 hex digits, the figure in the expected message.
  const PrepareCall small = call_prepare(sample(), "{\"contents_size\":64}");

  struct Case {
    const char* what;
    Bytes pdf;
    std::string message;
  } cases[] = {
      {"a PDF without a placeholder", sample(), "no /ByteRange"},
      {"bytes appended after preparing", appended,
       "the /Contents to fill is not the gap that the signature's /ByteRange names"},
      {"a container too small", small.prepared.out,
       "CMS " + std::to_string(cms.out.size()) + " bytes too big for the 128-hex container (raise contents_size)"},
  };
  for (const Case& c : cases) {
    const Call call = call_embed(c.pdf, cms.out);
    EXPECT_EQ(call.status, OVLIX_ERROR) << c.what;
    EXPECT_EQ(call.text(), c.message) << c.what;
  }
}

}  // namespace
}  // namespace ovlix::test
