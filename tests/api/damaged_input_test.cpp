// Inputs whose cross-reference table is damaged: an unsigned one is written
// whole, repaired, before the update, so that the result is clean; one that
// holds signatures keeps its bytes (a rewrite would break them).
#include <gtest/gtest.h>

#include <string>

#include "api_support.h"
#include "pdf_checks.h"
#include "pdf_fixture.h"
#include "test_support.h"

namespace ovlix::test {
namespace {

// The PDF with the table entry of object `number` pointing 3 bytes too far.
Bytes with_shifted_entry(Bytes pdf, int number) {
  std::string text(pdf.begin(), pdf.end());
  const size_t table = text.find("\nxref\n");  // the original table
  EXPECT_NE(table, std::string::npos);
  // "xref\n0 N\n" then 20-byte entries.
  const size_t first_entry = text.find('\n', table + 6) + 1;
  const size_t entry = first_entry + 20 * static_cast<size_t>(number);
  const long offset = std::stol(text.substr(entry, 10));
  const std::string shifted = std::to_string(offset + 3);
  text.replace(entry, 10, std::string(10 - shifted.size(), '0') + shifted);
  return Bytes(text.begin(), text.end());
}

TEST(DamagedInput, UnsignedInputIsRepairedBeforeTheUpdate) {
  const Bytes damaged = with_shifted_entry(make_pdf({.pages = 2}), 3);
  ASSERT_NE(check_pdf(damaged).qpdf_exit, 0) << "the fixture must be damaged";

  const Call signed_pdf = call_sign(damaged, signer_p12(), with_password("\"pades\":true"));
  ASSERT_TRUE(signed_pdf.ok()) << signed_pdf.text();
  const PdfCheck check = check_pdf(signed_pdf.out);
  EXPECT_EQ(check.qpdf_exit, 0) << check.qpdf_output;
  EXPECT_TRUE(last_signature_valid_and_total(check)) << check.pdfsig_output;
  const PyhankoCheck pyhanko = pyhanko_check(signed_pdf.out, {.trust_pem_path = pki_path("root.pem")});
  if (pyhanko.skipped) GTEST_SKIP() << pyhanko.output;
  EXPECT_TRUE(pyhanko.passed()) << pyhanko.output;
}

TEST(DamagedInput, TheRepairedRewriteIsTheSameEveryTime) {
  // Empty fields carry no time, so the whole output repeats when the
  // rewrite's /ID does.
  const Bytes damaged = with_shifted_entry(make_pdf({.pages = 2}), 3);
  const Call first = call_prepare_fields(damaged, "{}");
  const Call second = call_prepare_fields(damaged, "{}");
  ASSERT_TRUE(first.ok() && second.ok()) << first.text() << second.text();
  EXPECT_EQ(first.out, second.out);
  EXPECT_EQ(check_pdf(first.out).qpdf_exit, 0) << check_pdf(first.out).qpdf_output;
}

TEST(DamagedInput, SignedInputKeepsItsBytes) {
  const Call first = call_sign(make_pdf({.pages = 2}), signer_p12(), with_password());
  ASSERT_TRUE(first.ok()) << first.text();
  // Damage an object of the original file, which the signature covers.
  const Bytes damaged = with_shifted_entry(first.out, 3);
  const Call second = call_sign(damaged, signer_p12(), with_password());
  ASSERT_TRUE(second.ok()) << second.text();
  ASSERT_GT(second.out.size(), damaged.size());
  EXPECT_TRUE(std::equal(damaged.begin(), damaged.end(), second.out.begin())) << "the input must stay as it was";
}

}  // namespace
}  // namespace ovlix::test
