// Inputs that cannot be opened: every export names the real cause. A
// public-key encrypted file is said to be one, a damaged /Encrypt
// dictionary gets the reader's words with a password as without one, and
// "wrong password?" is kept for a password that does not open the file.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "api_support.h"
#include "hostile_pdf.h"
#include "pdf_fixture.h"

namespace ovlix::test {
namespace {

const std::string kPublicKey =
    "the PDF is encrypted for certificate holders (/Adobe.PubSec); only password-protected PDFs can be "
    "opened";
const std::string kFileId = "/ID [<00112233445566778899aabbccddeeff> <00112233445566778899aabbccddeeff>]";

Call call_document_info(const Bytes& pdf, const std::string& options) {
  return take_call([&](uint8_t** out, size_t* len) {
    return ovlix_document_info(pdf.data(), pdf.size(), options.c_str(), out, len);
  });
}

Call call_verify(const Bytes& pdf) {
  return take_call([&](uint8_t** out, size_t* len) { return ovlix_verify(pdf.data(), pdf.size(), "{}", out, len); });
}

// A one-page document whose trailer names `encrypt` (object 4) as its
// encryption dictionary.
Bytes with_encrypt(const std::string& encrypt) {
  std::map<uint64_t, std::string> objects = one_page_objects();
  objects[4] = encrypt;
  return raw_pdf(objects, "/Encrypt 4 0 R " + kFileId);
}

// The hexadecimal string of `key` in an encryption dictionary replaced by
// an integer, padded to the same length so the offsets stay right.
Bytes with_entry_not_a_string(const Bytes& pdf, const std::string& key) {
  std::string text(pdf.begin(), pdf.end());
  const size_t at = text.find(key + " <");
  EXPECT_NE(at, std::string::npos) << key;
  const size_t value = at + key.size() + 1;
  const size_t end = text.find('>', value) + 1;
  text.replace(value, end - value, "0" + std::string(end - value - 1, ' '));
  return Bytes(text.begin(), text.end());
}

struct Export {
  const char* name;
  std::function<Call(const Bytes&)> call;
};

// Every export that reads a PDF; `password` goes where the export takes one.
std::vector<Export> exports_reading(const std::string& password) {
  const std::string open = password.empty() ? "" : "\"open_password\":\"" + password + "\"";
  const std::string info = password.empty() ? "{}" : "{\"password\":\"" + password + "\"}";
  return {
      {"sign_pfx", [=](const Bytes& pdf) { return call_sign(pdf, signer_p12(), with_password(open)); }},
      {"sign_pfx visible",
       [=](const Bytes& pdf) {
         return call_sign(pdf, signer_p12(), with_password("\"page\":1" + (open.empty() ? "" : "," + open)));
       }},
      {"prepare", [](const Bytes& pdf) { return call_prepare(pdf, "{}").prepared; }},
      {"prepare_fields", [](const Bytes& pdf) { return call_prepare_fields(pdf, "{}"); }},
      {"sign_field",
       [](const Bytes& pdf) { return call_sign_field(pdf, signer_p12(), with_password("\"field_name\":\"Sig\"")); }},
      {"set_metadata", [](const Bytes& pdf) { return call_metadata(pdf, R"({"title":"T"})"); }},
      {"decrypt", [=](const Bytes& pdf) { return call_decrypt(pdf, password.c_str()); }},
      {"document_info", [=](const Bytes& pdf) { return call_document_info(pdf, info); }},
  };
}

TEST(OpenFailure, PublicKeyEncryptionIsNamedByEveryExport) {
  const Bytes pubsec = with_encrypt(
      "<< /Filter /Adobe.PubSec /SubFilter /adbe.pkcs7.s5 /V 4 /Length 128 /CF << /DefaultCryptFilter "
      "<< /CFM /AESV2 /Recipients [<3003020100>] >> >> /StmF /DefaultCryptFilter /StrF /DefaultCryptFilter >>");
  for (const std::string password : {"", "some-password"}) {
    for (const Export& e : exports_reading(password)) {
      SCOPED_TRACE(std::string(e.name) + " with password '" + password + "'");
      const Call call = e.call(pubsec);
      EXPECT_EQ(call.status, OVLIX_ERROR);
      EXPECT_EQ(call.text(), kPublicKey);
    }
  }
  EXPECT_EQ(call_verify(pubsec).text(), "could not open the PDF: " + kPublicKey);
}

TEST(OpenFailure, DamagedEncryptionDictionaryGetsTheSameCauseWithAPasswordAsWithout) {
  const Bytes aes256 = encrypt_pdf(make_pdf({}), 6, "user-pw", "owner-pw");
  const std::string v5_entries = "some V=5 encryption dictionary parameters are missing or the wrong type";
  const struct Case {
    const char* name;
    Bytes pdf;
    std::string cause;
  } cases[] = {
      {"not a dictionary", with_encrypt("[1 2 3]"), "/Encrypt in trailer dictionary is not a dictionary"},
      {"no /OE, /UE or /Perms",
       with_encrypt("<< /Filter /Standard /V 5 /R 6 /Length 256 /P -4 /O <" + std::string(96, '0') + "> /U <" +
                    std::string(96, '0') + "> >>"),
       v5_entries},
      {"/OE not a string", with_entry_not_a_string(aes256, "/OE"), v5_entries},
      {"/Perms not a string", with_entry_not_a_string(aes256, "/Perms"), v5_entries},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Call without = call_sign(c.pdf, signer_p12(), with_password());
    ASSERT_EQ(without.status, OVLIX_ERROR);
    ASSERT_TRUE(without.text().starts_with("load PDF: ")) << without.text();
    ASSERT_TRUE(without.text().ends_with(c.cause)) << without.text();
    // The user password of the real file, and one that opens nothing.
    for (const char* password : {"user-pw", "wrong"}) {
      SCOPED_TRACE(password);
      for (const Export& e : exports_reading(password)) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(e.call(c.pdf).text(), without.text());
      }
    }
  }
}

TEST(OpenFailure, WrongPasswordOnlyForAPasswordThatDoesNotOpenTheFile) {
  const Bytes aes256 = encrypt_pdf(make_pdf({}), 6, "user-pw", "owner-pw");
  const std::string wrong = "could not open the PDF (wrong password?)";
  EXPECT_EQ(call_decrypt(aes256, "wrong").text(), wrong);
  EXPECT_EQ(call_sign(aes256, signer_p12(), with_password("\"open_password\":\"wrong\"")).text(), wrong);
  EXPECT_TRUE(call_decrypt(aes256, "user-pw").ok());
  // Inputs that are no PDF at all are not a password problem.
  for (const Bytes& broken : {Bytes{}, Bytes{'n', 'o'}}) {
    const Call call = call_decrypt(broken, "user-pw");
    EXPECT_EQ(call.status, OVLIX_ERROR);
    EXPECT_TRUE(call.text().starts_with("load PDF: ")) << call.text();
    EXPECT_EQ(call.text(), call_metadata(broken, R"({"title":"T"})").text());
  }
}

}  // namespace
}  // namespace ovlix::test
