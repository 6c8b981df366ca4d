#include "all_validators.h"

#include <gtest/gtest.h>

#include "pdf_checks.h"
#include "test_support.h"

namespace ovlix::test {

void expect_all_validators_accept(ByteView pdf, size_t pdfsig_signatures) {
  const PdfCheck check = check_pdf(pdf);
  EXPECT_EQ(check.qpdf_exit, 0) << check.qpdf_output;
  size_t signed_fields = 0;
  for (const SignatureReport& s : check.signatures) {
    if (!s.signed_field) continue;  // an empty field for a later signature
    ++signed_fields;
    EXPECT_EQ(s.validation, "Signature is Valid.") << check.pdfsig_output;
  }
  EXPECT_EQ(signed_fields, pdfsig_signatures) << check.pdfsig_output;
  const MutoolCheck mutool = mutool_check(pdf);
  EXPECT_TRUE(mutool.all_digests_ok()) << mutool.output;
  const PyhankoCheck pyhanko = pyhanko_check(pdf, {.trust_pem_path = pki_path("root.pem")});
  if (pyhanko.skipped) GTEST_SKIP() << pyhanko.output;
  EXPECT_TRUE(pyhanko.passed()) << pyhanko.output;
}

}  // namespace ovlix::test
