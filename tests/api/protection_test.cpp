// Protected documents: decryption, encrypted signed output, and the
// document information writer.
#include <gtest/gtest.h>

#include <qpdf/QPDFExc.hh>

#include "api_support.h"
#include "pdf_checks.h"
#include "pdf_fixture.h"
#include "test_support.h"

namespace ovlix::test {
namespace {

bool opens_with(const Bytes& pdf, const char* password) {
  try {
    QPDF qpdf;
    qpdf.setSuppressWarnings(true);
    qpdf.processMemoryFile("t", reinterpret_cast<const char*>(pdf.data()), pdf.size(), password);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

TEST(Decrypt, EveryRevisionWithUserOrOwnerPassword) {
  const Bytes plain = make_pdf({.pages = 2});
  for (int revision : {2, 3, 4, 6}) {
    SCOPED_TRACE(revision);
    const Bytes locked = encrypt_pdf(plain, revision, "user-pw", "owner-pw");
    ASSERT_FALSE(opens_with(locked, nullptr));
    for (const char* password : {"user-pw", "owner-pw"}) {
      const Call call = call_decrypt(locked, password);
      ASSERT_TRUE(call.ok()) << password << ": " << call.text();
      auto doc = open_pdf(call.out);
      EXPECT_FALSE(doc->isEncrypted());
      EXPECT_FALSE(doc->getTrailer().hasKey("/Encrypt"));
      EXPECT_EQ(doc->getAllPages().size(), 2u);
      EXPECT_EQ(doc->getTrailer().getKey("/Info").getKey("/Title").getUTF8Value(), "Fixture");
    }
    EXPECT_EQ(call_decrypt(locked, "wrong").text(), "could not open the PDF (wrong password?)");
    EXPECT_EQ(call_decrypt(locked, nullptr).text(), "could not open the PDF (wrong password?)");

    // An empty user password opens the document whatever was tried.
    const Bytes owner_only = encrypt_pdf(plain, revision, "", "owner-pw");
    const Call retried = call_decrypt(owner_only, "wrong");
    ASSERT_TRUE(retried.ok()) << retried.text();
    EXPECT_FALSE(open_pdf(retried.out)->isEncrypted());
  }
}

TEST(Decrypt, PlainAndBrokenInputs) {
  const Bytes plain = make_pdf({.pages = 3});
  const Call resaved = call_decrypt(plain, "");
  ASSERT_TRUE(resaved.ok()) << resaved.text();
  auto before = open_pdf(plain);
  auto after = open_pdf(resaved.out);
  EXPECT_EQ(after->getAllPages().size(), 3u);
  EXPECT_EQ(after->getAllObjects().size(), before->getAllObjects().size());

  EXPECT_EQ(call_decrypt({}, "x").text(), "could not open the PDF (wrong password?)");
  EXPECT_EQ(call_decrypt({'n', 'o'}, nullptr).text(), "could not open the PDF (wrong password?)");
  EXPECT_EQ(call_decrypt(plain, "\xff").text(), "utf-8: invalid utf-8 sequence of 1 bytes from index 0");
}

TEST(EncryptedOutput, OpensWithEitherPasswordAndTheSignatureCoversTheEncryptedFile) {
  const Bytes out_user_owner = [] {
    const Call call = call_sign(make_pdf({}), signer_p12(),
                                with_password("\"encrypt_password\":\"user-pw\",\"owner_password\":"
                                              "\"owner-pw\",\"reason\":\"Secret reason\""));
    EXPECT_TRUE(call.ok()) << call.text();
    return call.out;
  }();
  EXPECT_FALSE(opens_with(out_user_owner, nullptr));
  EXPECT_TRUE(opens_with(out_user_owner, "user-pw"));
  EXPECT_TRUE(opens_with(out_user_owner, "owner-pw"));

  const std::string dir = make_temp_dir();
  write_file(dir + "/enc.pdf", out_user_owner);
  const auto sig = run_command("pdfsig -nocert -upw user-pw " + dir + "/enc.pdf");
  EXPECT_NE(sig.output.find("Signature is Valid."), std::string::npos) << sig.output;
  EXPECT_NE(sig.output.find("Total document signed"), std::string::npos) << sig.output;
  const auto show = run_command("qpdf --show-encryption --password=owner-pw " + dir + "/enc.pdf");
  EXPECT_NE(show.output.find("R = 4"), std::string::npos) << show.output;
  EXPECT_NE(show.output.find("P = -4"), std::string::npos) << show.output;
  for (const char* allowed : {"print high resolution: allowed", "modify other: allowed",
                              "extract for any purpose: allowed", "modify annotations: allowed",
                              "modify forms: allowed", "modify document assembly: allowed"}) {
    EXPECT_NE(show.output.find(allowed), std::string::npos) << allowed;
  }
  const auto check = run_command("qpdf --check --password=user-pw " + dir + "/enc.pdf");
  EXPECT_EQ(check.exit_code, 0) << check.output;
  run_command("rm -rf " + dir);

  // The signature's digits are in clear (a DER SEQUENCE starts 30 82), the
  // other strings of the signature dictionary are not.
  const std::string raw(out_user_owner.begin(), out_user_owner.end());
  EXPECT_NE(raw.find("/Contents <3082"), std::string::npos);
  EXPECT_EQ(raw.find("Secret reason"), std::string::npos);
  EXPECT_EQ(raw.find("Ovlix Test Signer"), std::string::npos);

  // With only encrypt_password, it is the owner password too.
  const Call single = call_sign(make_pdf({}), signer_p12(), with_password("\"encrypt_password\":\"one\""));
  ASSERT_TRUE(single.ok()) << single.text();
  EXPECT_TRUE(opens_with(single.out, "one"));
}

TEST(EncryptedOutput, FileIdentifier) {
  // Without /ID the identifier is made from the object numbers of the
  // prepared document: SHA-256 over each number as 4 little-endian bytes.
  Bytes no_id = make_pdf({});
  {
    std::string text(no_id.begin(), no_id.end());
    const size_t at = text.rfind("/ID [");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 3, "/XD");
    no_id.assign(text.begin(), text.end());
  }
  const PrepareCall prepared = call_prepare(no_id, "{}");
  ASSERT_TRUE(prepared.prepared.ok()) << prepared.prepared.text();
  Bytes numbers;
  for (const auto& [og, entry] : open_pdf(prepared.prepared.out)->getXRefTable()) {
    for (int i = 0; i < 4; ++i) numbers.push_back(static_cast<uint8_t>(og.getObj() >> (8 * i)));
  }
  const std::string dir = make_temp_dir();
  write_file(dir + "/numbers.bin", numbers);
  const std::string digest = run_command("openssl dgst -sha256 -r " + dir + "/numbers.bin").output.substr(0, 32);
  run_command("rm -rf " + dir);

  const Call signed_no_id = call_sign(no_id, signer_p12(), with_password("\"encrypt_password\":\"pw\""));
  ASSERT_TRUE(signed_no_id.ok()) << signed_no_id.text();
  auto opened = std::make_shared<QPDF>();
  const Bytes& out = signed_no_id.out;
  opened->setSuppressWarnings(true);
  opened->processMemoryFile("t", reinterpret_cast<const char*>(out.data()), out.size(), "pw");
  const std::string id0 = opened->getTrailer().getKey("/ID").getArrayItem(0).getStringValue();
  EXPECT_EQ(to_hex(as_bytes(id0)), digest);

  // An existing identifier is kept.
  const Bytes with_id = make_pdf({});
  const std::string original = open_pdf(with_id)->getTrailer().getKey("/ID").getArrayItem(0).getStringValue();
  const Call signed_with_id = call_sign(with_id, signer_p12(), with_password("\"encrypt_password\":\"pw\""));
  ASSERT_TRUE(signed_with_id.ok());
  QPDF reread;
  reread.setSuppressWarnings(true);
  reread.processMemoryFile("t", reinterpret_cast<const char*>(signed_with_id.out.data()),
                           signed_with_id.out.size(), "pw");
  EXPECT_EQ(reread.getTrailer().getKey("/ID").getArrayItem(0).getStringValue(), original);
}

TEST(EncryptedOutput, StageOrderAndRefusals) {
  const Bytes plain = make_pdf({});
  const Bytes locked = encrypt_pdf(plain, 4, "open-me", "owner");
  struct Case {
    Bytes pdf;
    std::string opts;
    std::string message;
  } cases[] = {
      {plain, with_password("\"lta\":true,\"encrypt_password\":\"x\""),
       "encrypted output is not supported together with ltv/lta (use B-B or B-T)"},
      {plain, with_password("\"ltv\":true,\"encrypt_password\":\"x\""),
       "encrypted output is not supported together with ltv/lta (use B-B or B-T)"},
      // A wrong open_password is reported before the credentials are read.
      {locked, "{\"password\":\"wrong\",\"open_password\":\"nope\"}",
       "could not open the PDF (wrong password?)"},
      // An encrypted input needs its password.
      {locked, with_password(), "load PDF: the PDF is password-protected; give its password as open_password"},
      {encrypt_pdf(plain, 4, "", "owner"), with_password(), "the PDF is encrypted: decrypt it first"},
  };
  for (const Case& c : cases) {
    const Call call = call_sign(c.pdf, signer_p12(), c.opts);
    EXPECT_EQ(call.status, OVLIX_ERROR) << c.opts;
    EXPECT_EQ(call.text().rfind(c.message, 0), 0u) << c.opts << " -> " << call.text();
  }
  // lta with an empty encrypt_password: the empty text counts as absent, so
  // the refusal does not apply and the call goes on to the credentials
  // (which fail here, before any network request).
  const Call empty = call_sign(plain, signer_p12(), "{\"password\":\"wrong\",\"lta\":true,\"encrypt_password\":\"\"}");
  EXPECT_EQ(empty.text().rfind("pkcs12: ", 0), 0u) << empty.text();

  // The right open_password signs the decrypted document.
  const Call opened = call_sign(locked, signer_p12(), with_password("\"open_password\":\"open-me\""));
  ASSERT_TRUE(opened.ok()) << opened.text();
  EXPECT_FALSE(open_pdf(opened.out)->isEncrypted());
  EXPECT_TRUE(last_signature_valid_and_total(check_pdf(opened.out)));
  // ...and an open_password for a plain input signs it as it is.
  const Call plain_opened = call_sign(plain, signer_p12(), with_password("\"open_password\":\"any\""));
  ASSERT_TRUE(plain_opened.ok()) << plain_opened.text();
  EXPECT_TRUE(std::equal(plain.begin(), plain.end(), plain_opened.out.begin()));
  EXPECT_TRUE(last_signature_valid_and_total(check_pdf(plain_opened.out)));
}

TEST(Metadata, WritesOnlyTheGivenEntries) {
  const Bytes pdf = make_pdf({});
  const Call call = call_metadata(pdf, "{\"title\":\"Report\",\"author\":\"\",\"subject\":7}");
  ASSERT_TRUE(call.ok()) << call.text();
  auto doc = open_pdf(call.out);
  QPDFObjectHandle info = doc->getTrailer().getKey("/Info");
  EXPECT_EQ(info.getKey("/Title").getStringValue(), "Report");
  EXPECT_FALSE(info.hasKey("/Author"));
  EXPECT_FALSE(info.hasKey("/Subject"));
  EXPECT_NE(info.getKey("/Producer").getUTF8Value().find("Ovlix 1.0.5"), std::string::npos);

  const Call all = call_metadata(
      make_pdf({.info = false}),
      "{\"title\":\"Zo\u00eb's \u2603\",\"author\":\"A\",\"subject\":\"S\",\"keywords\":\"k1 k2\","
      "\"application\":\"App\",\"created\":\"D:20200101000000Z\",\"modified\":\"D:20210101000000Z\"}");
  ASSERT_TRUE(all.ok()) << all.text();
  auto doc2 = open_pdf(all.out);
  QPDFObjectHandle info2 = doc2->getTrailer().getKey("/Info");
  EXPECT_EQ(info2.getKey("/Title").getStringValue(), utf16be_with_bom("Zo\u00eb's \u2603"));
  EXPECT_EQ(info2.getKey("/Creator").getStringValue(), "App");
  EXPECT_EQ(info2.getKey("/CreationDate").getStringValue(), "D:20200101000000Z");
  EXPECT_EQ(info2.getKey("/ModDate").getStringValue(), "D:20210101000000Z");
  EXPECT_EQ(info2.getKey("/Keywords").getStringValue(), "k1 k2");

  const Call empty = call_metadata(make_pdf({.info = false}), "{}");
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(open_pdf(empty.out)->getTrailer().getKey("/Info").hasKey("/Producer"));

  EXPECT_EQ(call_metadata(pdf, "{").text().rfind("options JSON: ", 0), 0u);
  EXPECT_EQ(call_metadata({'x'}, "{}").text().rfind("load PDF: ", 0), 0u);
}

}  // namespace
}  // namespace ovlix::test
