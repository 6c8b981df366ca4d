// Protected documents: decryption, encrypted signed output, and the
// document information writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFWriter.hh>

#include "api_support.h"
#include "pdf_checks.h"
#include "pdf_fixture.h"
#include "pki_service.h"
#include "test_support.h"

namespace ovlix::test {
namespace {

// qpdf throws when the password does not fit, and the exception becomes false. A damaged file
// gives false as well, so a false result means something only for a file that opens with another
// password. A null pointer passes no password, which still opens a file whose user password is
// empty.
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
    // Makes sure the fixture is really locked. Otherwise the decryptions below could succeed
    // without their password having mattered.
    ASSERT_FALSE(opens_with(locked, nullptr));
    for (const char* password : {"user-pw", "owner-pw"}) {
      const Call call = call_decrypt(locked, password);
      ASSERT_TRUE(call.ok()) << password << ": " << call.text();
      auto doc = open_pdf(call.out);
      // Checked in two ways: the reader must not treat the file as encrypted, and the trailer must
      // not keep a leftover /Encrypt entry.
      EXPECT_FALSE(doc->isEncrypted());
      EXPECT_FALSE(doc->getTrailer().hasKey("/Encrypt"));
      EXPECT_EQ(doc->getAllPages().size(), 2u);
      // Strings are encrypted one by one, so a readable title shows that they were decrypted and
      // not just the page structure.
      EXPECT_EQ(doc->getTrailer().getKey("/Info").getKey("/Title").getUTF8Value(), "Fixture");
    }
    EXPECT_EQ(call_decrypt(locked, "wrong").text(), "could not open the PDF (wrong password?)");
    // A null password gets the same message as a wrong one.
    EXPECT_EQ(call_decrypt(locked, nullptr).text(), "could not open the PDF (wrong password?)");

    // An empty user password opens the document whatever was tried.
    const Bytes owner_only = encrypt_pdf(plain, revision, "", "owner-pw");
    // The wrong password is passed on purpose; the file opens through its empty user password.
    const Call retried = call_decrypt(owner_only, "wrong");
    ASSERT_TRUE(retried.ok()) << retried.text();
    EXPECT_FALSE(open_pdf(retried.out)->isEncrypted());
  }
}

// The elements of the trailer's /ID as qpdf shows them (hexadecimal).
std::vector<std::string> file_id(const Bytes& pdf, const std::string& password) {
  const std::string dir = make_temp_dir();
  write_file(dir + "/in.pdf", pdf);
  const std::string shown =
      run_command("qpdf --show-object=trailer --password='" + password + "' " + dir + "/in.pdf").output;
  // The output has been captured by now, so the directory can go before the text is parsed.
  run_command("rm -rf " + dir);
  std::vector<std::string> id;
  const size_t at = shown.find("/ID [");
  // A file without an identifier gives an empty list. Callers check the size before they index.
  if (at == std::string::npos) return id;
  const size_t end = shown.find(']', at);
  // Walks over each "<" in front of the closing bracket. For "/ID [ <ab> <cd> ]" the list becomes
  // "ab" and "cd". When no further "<" exists, find returns npos, which is not below the bracket's
  // position, and the loop ends.
  for (size_t open = shown.find('<', at); open < end; open = shown.find('<', open + 1)) {
    id.push_back(shown.substr(open + 1, shown.find('>', open) - open - 1));
  }
  return id;
}

TEST(Decrypt, KeepsTheFirstFileIdentifier) {
  // The first element identifies the document across versions; only the
  // second one may change with the rewrite.
  const Bytes plain = make_pdf({});
  struct Case {
    Bytes pdf;
    std::string password;
  };
  // The unencrypted document comes first, with an empty password, so a plain rewrite has to keep
  // the identifier as well.
  std::vector<Case> cases{{plain, ""}};
  for (int revision : {2, 3, 4, 6}) {
    cases.push_back({encrypt_pdf(plain, revision, "user-pw", "owner-pw"), "user-pw"});
  }
  for (const Case& c : cases) {
    const std::vector<std::string> before = file_id(c.pdf, c.password);
    // Guards the comparison below: without two elements in the input there would be nothing to
    // keep.
    ASSERT_EQ(before.size(), 2u);
    const Call call = call_decrypt(c.pdf, c.password.c_str());
    ASSERT_TRUE(call.ok()) << call.text();
    // The output is read with an empty password, since it is no longer encrypted.
    const std::vector<std::string> after = file_id(call.out, "");
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0], before[0]) << c.password;
  }
}

TEST(Decrypt, TheSameInputGivesTheSameBytes) {
  // Whole-file rewrites derive the second /ID element from the content
  // rather than from the clock.
  const Bytes plain = make_pdf({.pages = 2});
  // A plain input with an empty password takes the same path as the locked ones, and its rewrite
  // has to be repeatable too.
  std::vector<std::pair<Bytes, std::string>> inputs{{plain, ""}};
  for (int revision : {2, 4, 6}) inputs.push_back({encrypt_pdf(plain, revision, "user-pw", "owner-pw"), "user-pw"});
  for (const auto& [pdf, password] : inputs) {
    const Call first = call_decrypt(pdf, password.c_str());
    const Call second = call_decrypt(pdf, password.c_str());
    ASSERT_TRUE(first.ok() && second.ok()) << first.text() << second.text();
    // Compares whole files, so a clock value or a random number anywhere in the output would show
    // up as soon as it differed between the two calls.
    EXPECT_EQ(first.out, second.out) << "password '" << password << "'";
    EXPECT_EQ(check_pdf(first.out).qpdf_exit, 0);
  }
  // The metadata export rewrites an unsigned file as well, so it is held to the same rule.
  const Call first = call_metadata(plain, R"({"title":"Same"})");
  const Call second = call_metadata(plain, R"({"title":"Same"})");
  ASSERT_TRUE(first.ok() && second.ok()) << first.text() << second.text();
  EXPECT_EQ(first.out, second.out);
  // Different content, different second element; the first is kept.
  const Call other = call_metadata(plain, R"({"title":"Other"})");
  ASSERT_TRUE(other.ok()) << other.text();
  const std::vector<std::string> same_id = file_id(first.out, "");
  const std::vector<std::string> other_id = file_id(other.out, "");
  ASSERT_EQ(same_id.size(), 2u);
  ASSERT_EQ(other_id.size(), 2u);
  // Compared with the input, and not only between the two outputs: both could agree on a first
  // element that was newly made.
  EXPECT_EQ(same_id[0], file_id(plain, "")[0]);
  EXPECT_EQ(same_id[0], other_id[0]);
  // The two calls differ in the title alone, so this change comes from the content.
  EXPECT_NE(same_id[1], other_id[1]);
}

TEST(Decrypt, PlainAndBrokenInputs) {
  const Bytes plain = make_pdf({.pages = 3});
  const Call resaved = call_decrypt(plain, "");
  ASSERT_TRUE(resaved.ok()) << resaved.text();
  auto before = open_pdf(plain);
  auto after = open_pdf(resaved.out);
  EXPECT_EQ(after->getAllPages().size(), 3u);
  // An equal object count shows that the rewrite neither dropped objects nor added any of its own.
  EXPECT_EQ(after->getAllObjects().size(), before->getAllObjects().size());

  // Not a password problem: the reader's own words, as every other export gives them.
  EXPECT_EQ(call_decrypt({}, "x").text(), call_metadata({}, "{}").text());
  EXPECT_EQ(call_decrypt({'n', 'o'}, nullptr).text(), call_metadata({'n', 'o'}, "{}").text());
  // The two comparisons above only show that both exports say the same; this one pins how the
  // message begins.
  EXPECT_TRUE(call_decrypt({'n', 'o'}, nullptr).text().starts_with("load PDF: "));
  // The byte FF cannot occur in UTF-8. The document itself is sound, so the message is about the
  // password, and index 0 is the position of the bad byte in it.
  EXPECT_EQ(call_decrypt(plain, "\xff").text(), "utf-8: invalid utf-8 sequence of 1 bytes from index 0");
}

TEST(EncryptedOutput, OpensWithEitherPasswordAndTheSignatureCoversTheEncryptedFile) {
  // Built by a lambda that is called on the spot. Because it returns a value it can use
  // EXPECT_TRUE but not ASSERT_TRUE, which expands to a return without one. After a failure the
  // test therefore goes on with whatever the call produced.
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
  // Encryption has to come before signing: the signed range covers the file as stored, and
  // encrypting afterwards would change the bytes under the digest.
  EXPECT_NE(sig.output.find("Total document signed"), std::string::npos) << sig.output;
  const auto show = run_command("qpdf --show-encryption --password=owner-pw " + dir + "/enc.pdf");
  EXPECT_NE(show.output.find("R = 4"), std::string::npos) << show.output;
  // As a 32-bit number -4 is FFFFFFFC: each permission bit is set except the lowest two, which are
  // reserved and must be 0. The list below checks how qpdf reads that value.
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
  // The reason and the signer's name are searched for in the raw file. Either one would be found
  // if the dictionary's strings had been written in clear.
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
    // Takes the last occurrence, which belongs to the trailer at the end of the file.
    const size_t at = text.rfind("/ID [");
    ASSERT_NE(at, std::string::npos);
    // The replacement is as long as the key it hides, so no byte moves and the offsets in the
    // cross-reference table stay right.
    text.replace(at, 3, "/XD");
    no_id.assign(text.begin(), text.end());
  }
  // Preparing the same input gives the set of object numbers that signing will see, without any
  // encryption in the way.
  const PrepareCall prepared = call_prepare(no_id, "{}");
  ASSERT_TRUE(prepared.prepared.ok()) << prepared.prepared.text();
  Bytes numbers;
  // The table is an ordered map, so the numbers come in ascending order. The digest depends on
  // that order.
  for (const auto& [og, entry] : open_pdf(prepared.prepared.out)->getXRefTable()) {
    // Lowest byte first: object 258 is 0x102 and becomes 02 01 00 00.
    for (int i = 0; i < 4; ++i) numbers.push_back(static_cast<uint8_t>(og.getObj() >> (8 * i)));
  }
  const std::string dir = make_temp_dir();
  write_file(dir + "/numbers.bin", numbers);
  // With -r the digest comes first on the line. Its first 32 hexadecimal digits are 16 bytes, the
  // length of the identifier.
  const std::string digest = run_command("openssl dgst -sha256 -r " + dir + "/numbers.bin").output.substr(0, 32);
  run_command("rm -rf " + dir);

  const Call signed_no_id = call_sign(no_id, signer_p12(), with_password("\"encrypt_password\":\"pw\""));
  ASSERT_TRUE(signed_no_id.ok()) << signed_no_id.text();
  auto opened = std::make_shared<QPDF>();
  const Bytes& out = signed_no_id.out;
  opened->setSuppressWarnings(true);
  // qpdf reads from the caller's buffer and does not copy it, so the signed bytes have to outlive
  // this object.
  opened->processMemoryFile("t", reinterpret_cast<const char*>(out.data()), out.size(), "pw");
  // The identifier stands in clear even in an encrypted file, because its first element goes into
  // the computation of the key.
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
  // With revision 4 encryption the key depends on this element, so the value kept here is also the
  // one the file was encrypted with.
  EXPECT_EQ(reread.getTrailer().getKey("/ID").getArrayItem(0).getStringValue(), original);
}

TEST(EncryptedOutput, StageOrderAndRefusals) {
  const Bytes plain = make_pdf({});
  const Bytes locked = encrypt_pdf(plain, 4, "open-me", "owner");
  // The last two rows differ in one point. The first of them needs a password to open at all,
  // while the other opens with its empty user password yet is still encrypted, and so gets a
  // different refusal.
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
    // rfind with position 0 tests whether the text starts with the message: it gives 0 for a match
    // and npos otherwise. Whatever follows the message is left open.
    EXPECT_EQ(call.text().rfind(c.message, 0), 0u) << c.opts << " -> " << call.text();
  }
  // lta with an empty encrypt_password: the empty text counts as absent, so
  // the refusal does not apply and the call goes on to the credentials
  // (which fail here, before any network request).
  const Call empty = call_sign(plain, signer_p12(), "{\"password\":\"wrong\",\"lta\":true,\"encrypt_password\":\"\"}");
  // The message comes from reading the credentials, a later stage than the check for ltv and lta,
  // so that check was passed.
  EXPECT_EQ(empty.text().rfind("pkcs12: ", 0), 0u) << empty.text();

  // The right open_password signs the decrypted document.
  const Call opened = call_sign(locked, signer_p12(), with_password("\"open_password\":\"open-me\""));
  ASSERT_TRUE(opened.ok()) << opened.text();
  // The output is not encrypted again: open_password opens the input and asks for nothing about
  // the result.
  EXPECT_FALSE(open_pdf(opened.out)->isEncrypted());
  EXPECT_TRUE(last_signature_valid_and_total(check_pdf(opened.out)));
  // ...and an open_password for a plain input signs it as it is.
  const Call plain_opened = call_sign(plain, signer_p12(), with_password("\"open_password\":\"any\""));
  ASSERT_TRUE(plain_opened.ok()) << plain_opened.text();
  // The input's bytes open the output unchanged, so the file was extended and not rewritten as a
  // decrypted one would be.
  EXPECT_TRUE(std::equal(plain.begin(), plain.end(), plain_opened.out.begin()));
  EXPECT_TRUE(last_signature_valid_and_total(check_pdf(plain_opened.out)));
}

// A document timestamp from the local authority.
Bytes with_doc_timestamp(const Bytes& pdf, const PkiService& service) {
  // Fallback is turned off so that a failing local authority shows as an error and no other server
  // is asked.
  const std::string opts = "{\"tsa_fallback\":false,\"tsa_url\":\"" + service.url("/tsa") + "\"}";
  const Call call = take_call([&](uint8_t** out, size_t* len) {
    return ovlix_add_doctimestamp(pdf.data(), pdf.size(), opts.c_str(), out, len);
  });
  // EXPECT_TRUE and not ASSERT_TRUE, as the function returns a value. A failure is recorded and
  // the caller goes on with what came back.
  EXPECT_TRUE(call.ok()) << call.text();
  return call.out;
}

// Signs with the members given on top of the password. The tests that sign a file a second time
// pass a field_name, so that the new signature gets a field of its own.
Bytes signed_once(const Bytes& pdf, const std::string& members = "") {
  const Call call = call_sign(pdf, signer_p12(), with_password(members));
  EXPECT_TRUE(call.ok()) << call.text();
  return call.out;
}

TEST(EncryptedOutput, RefusesAnInputThatHoldsSignatures) {
  // Has to stay alive until both timestamps are made, as they are requested from its address.
  PkiService service;
  const Bytes once = signed_once(make_pdf({}));
  const Bytes twice = signed_once(once, "\"field_name\":\"Second\"");
  struct Case {
    const char* name;
    Bytes pdf;
    // The end of the message, with singular or plural. A document timestamp counts as a signature
    // here, since rewriting the file would break it in the same way: one signature and one
    // timestamp make 2.
    std::string message;
  } cases[] = {
      {"one signature", once, "1 existing signature"},
      {"two signatures", twice, "2 existing signatures"},
      {"signature and document timestamp", with_doc_timestamp(once, service), "2 existing signatures"},
      {"document timestamp", with_doc_timestamp(make_pdf({}), service), "1 existing signature"},
  };
  for (const Case& c : cases) {
    // Refused before any other work: the credentials' wrong password is
    // never reached.
    const Call call = call_sign(c.pdf, signer_p12(), R"({"password":"wrong","encrypt_password":"pw"})");
    EXPECT_EQ(call.status, OVLIX_ERROR) << c.name;
    EXPECT_EQ(call.text(), "encrypt_password would rewrite the whole file and break its " + c.message)
        << c.name;
  }
  // An empty signature field holds no signature: encryption goes ahead.
  const Call fields = call_prepare_fields(make_pdf({}), R"({"field_name":"Empty"})");
  ASSERT_TRUE(fields.ok()) << fields.text();
  // Same option as in the refused rows. The input also has a signature field, but no value in it.
  const Call encrypted = call_sign(fields.out, signer_p12(), with_password("\"encrypt_password\":\"pw\""));
  ASSERT_TRUE(encrypted.ok()) << encrypted.text();
  EXPECT_TRUE(opens_with(encrypted.out, "pw"));
}

// Single quotes make the shell pass bytes such as A0 or 96 on unchanged. The text must not contain
// a single quote itself, which would end the quoting.
std::string quoted(const std::string& bytes) { return "'" + bytes + "'"; }

TEST(EncryptedOutput, NonAsciiPasswordsAreStoredInPdfDocEncoding) {
  // é, € and – are E9, A0 and 85 in PDFDocEncoding; Œ and ™ are 96 and 92.
  const std::string user = "Zo\u00eb\u20ac\u2013";
  const std::string owner = "\u0152uvre\u2122";
  // Five bytes, one for each character, where the UTF-8 form takes 2 + 2 + 3 + 3 = 10. Only the
  // euro sign and the dash tell PDFDocEncoding from Latin-1 here, as EB is the same letter in
  // both.
  const std::string user_bytes = "Zo\xeb\xa0\x85";
  // The escape ends at the "u" because that is no hexadecimal digit. A letter from a to f in its
  // place would be read as part of the number.
  const std::string owner_bytes = "\x96uvre\x92";
  const Call call = call_sign(
      make_pdf({}), signer_p12(),
      with_password("\"encrypt_password\":\"" + user + "\",\"owner_password\":\"" + owner + "\""));
  ASSERT_TRUE(call.ok()) << call.text();

  const std::string dir = make_temp_dir();
  const std::string file = dir + "/enc.pdf";
  write_file(file, call.out);
  // qpdf re-encodes a UTF-8 password by itself and retries other encodings:
  // bytes mode without recovery opens only with the exact stored bytes.
  const std::string qpdf = "qpdf --password-mode=bytes --suppress-password-recovery --check --password=";
  // Tried with the user's bytes and then with the owner's, because the two passwords are converted
  // separately.
  EXPECT_EQ(run_command(qpdf + quoted(user_bytes) + " " + file).exit_code, 0);
  EXPECT_EQ(run_command(qpdf + quoted(owner_bytes) + " " + file).exit_code, 0);
  EXPECT_NE(run_command(qpdf + quoted(user) + " " + file).exit_code, 0);  // UTF-8 bytes do not open it
  // pdfsig takes the password bytes as given.
  const auto sig = run_command("pdfsig -nocert -upw " + quoted(user_bytes) + " " + file);
  EXPECT_NE(sig.output.find("Signature is Valid."), std::string::npos) << sig.output;
  EXPECT_NE(sig.output.find("Total document signed"), std::string::npos) << sig.output;
  run_command("rm -rf " + dir);

  // A character PDFDocEncoding lacks is refused before any other work.
  struct Refused {
    std::string members;
    std::string message;
  } refused[] = {
      {"\"encrypt_password\":\"\u0416uk\"",
       "encrypt_password: '\u0416' has no PDFDocEncoding form (R4 passwords are PDFDocEncoding)"},
      {"\"encrypt_password\":\"ok\",\"owner_password\":\"no\u00a0break\"",
       "owner_password: U+00A0 has no PDFDocEncoding form (R4 passwords are PDFDocEncoding)"},
      {"\"encrypt_password\":\"a\\u0000b\"",
       "encrypt_password: U+0000 has no PDFDocEncoding form (R4 passwords are PDFDocEncoding)"},
  };
  for (const Refused& r : refused) {
    // The credentials' password is wrong as well, yet the message is about the encoding, so the
    // conversion is checked first.
    const Call call = call_sign(make_pdf({}), signer_p12(), "{\"password\":\"wrong\"," + r.members + "}");
    EXPECT_EQ(call.text(), r.message) << r.members;
  }
}

TEST(Metadata, WritesOnlyTheGivenEntries) {
  const Bytes pdf = make_pdf({});
  // An empty text and a value that is not a string are both passed over without an error, and
  // neither creates an entry.
  const Call call = call_metadata(pdf, "{\"title\":\"Report\",\"author\":\"\",\"subject\":7}");
  ASSERT_TRUE(call.ok()) << call.text();
  auto doc = open_pdf(call.out);
  QPDFObjectHandle info = doc->getTrailer().getKey("/Info");
  EXPECT_EQ(info.getKey("/Title").getStringValue(), "Report");
  EXPECT_FALSE(info.hasKey("/Author"));
  EXPECT_FALSE(info.hasKey("/Subject"));
  // The producer is written although the options do not name it. The version text is repeated in
  // other tests of this file, so all of them change together with it.
  EXPECT_NE(info.getKey("/Producer").getUTF8Value().find("Ovlix 1.0.5"), std::string::npos);

  // This input has no information dictionary, so the writer has to create one and link it from the
  // trailer.
  const Call all = call_metadata(
      make_pdf({.info = false}),
      "{\"title\":\"Zo\u00eb's \u2603\",\"author\":\"A\",\"subject\":\"S\",\"keywords\":\"k1 k2\","
      "\"application\":\"App\",\"created\":\"D:20200101000000Z\",\"modified\":\"D:20210101000000Z\"}");
  ASSERT_TRUE(all.ok()) << all.text();
  auto doc2 = open_pdf(all.out);
  QPDFObjectHandle info2 = doc2->getTrailer().getKey("/Info");
  // The snowman has no place in PDFDocEncoding, so the title is stored as UTF-16BE with its byte
  // order mark. The ASCII values below keep their plain bytes.
  EXPECT_EQ(info2.getKey("/Title").getStringValue(), utf16be_with_bom("Zo\u00eb's \u2603"));
  EXPECT_EQ(info2.getKey("/Creator").getStringValue(), "App");
  EXPECT_EQ(info2.getKey("/CreationDate").getStringValue(), "D:20200101000000Z");
  EXPECT_EQ(info2.getKey("/ModDate").getStringValue(), "D:20210101000000Z");
  EXPECT_EQ(info2.getKey("/Keywords").getStringValue(), "k1 k2");

  // Even empty options on a file without /Info leave a dictionary behind, because the producer is
  // stamped.
  const Call empty = call_metadata(make_pdf({.info = false}), "{}");
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(open_pdf(empty.out)->getTrailer().getKey("/Info").hasKey("/Producer"));

  // Both refusals are matched by their beginning, as the rest is the parser's own wording.
  EXPECT_EQ(call_metadata(pdf, "{").text().rfind("options JSON: ", 0), 0u);
  EXPECT_EQ(call_metadata({'x'}, "{}").text().rfind("load PDF: ", 0), 0u);
}

// The information dictionary's last definition in the file, lower-cased
// (QPDF writes hexadecimal digits in lower case, the update writer in upper).
std::string info_text(const Bytes& pdf) {
  // Reads the object's text out of the file rather than its parsed value, which would look the
  // same for a literal and for a hexadecimal string.
  std::string text = object_text(pdf, open_pdf(pdf)->getTrailer().getKey("/Info").getObjectID());
  // Lower-casing covers keys and literal strings too, so the texts searched for are written as
  // "/title" and "(s)". The cast matters because tolower is undefined for negative values, which a
  // plain char may hold for bytes from 80 up.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Kana: every byte of its UTF-16BE form is printable ASCII, so a writer that
// guesses by the bytes would write it as a literal string.
constexpr char kKanaTitle[] = "\u3042\u3044\u3046\u3048\u304a";
// The byte order mark feff, then five units of four digits. The first, 3042, would read as the two
// characters "0B" if taken for ASCII.
constexpr char kKanaTitleHex[] = "/title <feff3042304430463048304a>";

TEST(Metadata, SignedInputGetsAnUpdateThatKeepsItsSignatures) {
  PkiService service;
  // The second input uses cross-reference streams instead of tables, so the update has to fit both
  // kinds of file.
  FixtureSpec streams;
  streams.xref_stream = true;
  const Bytes approved = signed_once(make_pdf({.xmp = true}));
  const Bytes second = signed_once(signed_once(make_pdf(streams)), "\"field_name\":\"Second\"");
  struct Case {
    const char* name;
    Bytes pdf;
    int signatures;  // not counting document timestamps
  } cases[] = {
      {"approval signature, XMP", approved, 1},
      {"two signatures, cross-reference streams", second, 2},
      {"certification allowing form filling", signed_once(make_pdf({}), "\"certify\":2"), 1},
      {"signature and document timestamp", with_doc_timestamp(approved, service), 1},
  };
  PyhankoOptions trust;
  trust.trust_pem_path = pki_path("root.pem");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Call call = call_metadata(
        c.pdf, std::string("{\"title\":\"") + kKanaTitle + "\",\"author\":\"Zo\u00eb\",\"keywords\":\"k1\"}");
    ASSERT_TRUE(call.ok()) << call.text();
    const Bytes& out = call.out;
    // An update: the signed bytes stay as they were.
    ASSERT_GT(out.size(), c.pdf.size());
    // std::equal reads as many bytes from the output as the input has, so the length check above
    // has to come first.
    EXPECT_TRUE(std::equal(c.pdf.begin(), c.pdf.end(), out.begin()));

    const PdfCheck check = check_pdf(out);
    EXPECT_EQ(check.qpdf_exit, 0) << check.qpdf_output;
    // pdfsig lists a document timestamp ("unknown" type) but cannot check it.
    int valid = 0;
    for (const SignatureReport& s : check.signatures) {
      // Skipped so that the timestamp neither fails the check nor adds to the count.
      if (s.sub_filter == "unknown") continue;
      EXPECT_EQ(s.validation, "Signature is Valid.") << check.pdfsig_output;
      // The update lies behind the signed range, so no earlier signature covers the whole file any
      // more.
      EXPECT_FALSE(s.total_document);
      ++valid;
    }
    // The count catches a signature that vanished from the list; the loop alone would pass with
    // nothing to look at.
    EXPECT_EQ(valid, c.signatures) << check.pdfsig_output;
    const MutoolCheck mutool = mutool_check(out);
    EXPECT_TRUE(mutool.all_digests_ok()) << mutool.output;

    auto doc = open_pdf(out);
    QPDFObjectHandle info = doc->getTrailer().getKey("/Info");
    EXPECT_EQ(info.getKey("/Title").getUTF8Value(), kKanaTitle);
    EXPECT_EQ(info.getKey("/Author").getUTF8Value(), "Zo\u00eb");
    EXPECT_NE(info.getKey("/Producer").getUTF8Value().find("Ovlix 1.0.5"), std::string::npos);
    const std::string text = info_text(out);
    EXPECT_NE(text.find(kKanaTitleHex), std::string::npos) << text;
    // The last letter does exist in PDFDocEncoding, yet the value is UTF-16: one character outside
    // ASCII is enough. After the mark feff come 005a, 006f and 00eb.
    EXPECT_NE(text.find("/author <feff005a006f00eb>"), std::string::npos) << text;
    EXPECT_NE(text.find("/keywords (k1)"), std::string::npos) << text;

    // pyHanko's modification analysis accepts the update after each signature.
    const PyhankoCheck pyhanko = pyhanko_check(out, trust);
    if (pyhanko.skipped) GTEST_SKIP() << pyhanko.output;
    EXPECT_TRUE(pyhanko.passed()) << pyhanko.output;
  }
}

TEST(Metadata, SignedInputThatCannotTakeAnUpdateIsRefused) {
  // Encrypted (openable without a password): the update would have to be
  // encrypted too.
  const Bytes locked = encrypt_pdf(signed_once(make_pdf({})), 4, "", "owner");
  EXPECT_EQ(call_metadata(locked, R"({"title":"T"})").text(),
            "an encrypted PDF cannot take an unencrypted update: writing its metadata would break its 1 "
            "existing signature");

  // A startxref that points nowhere: the file would have to be rebuilt.
  const Bytes twice = signed_once(signed_once(make_pdf({})), "\"field_name\":\"Second\"");
  // Edited as text, which is possible because std::string keeps every byte, zeros included.
  std::string text(twice.begin(), twice.end());
  // Each update adds its own startxref and readers use the last, hence the search from the end.
  // The 10 added is the length of the keyword with its newline, which leads to the first digit.
  const size_t at = text.rfind("startxref\n") + 10;
  // Swaps the digits up to the end of the line for 12, an offset at which no cross-reference data
  // begins.
  text.replace(at, text.find('\n', at) - at, "12");
  // The refusal still counts both signatures, so they are found even though the cross-reference
  // data is damaged.
  EXPECT_EQ(call_metadata(Bytes(text.begin(), text.end()), R"({"title":"T"})").text(),
            "the PDF's cross-reference data is damaged, so the file would be rewritten: writing its "
            "metadata would break its 2 existing signatures");
}

TEST(Metadata, NonAsciiValuesAreHexadecimalUtf16OnARewriteToo) {
  const Call call =
      call_metadata(make_pdf({}), std::string("{\"title\":\"") + kKanaTitle + "\",\"subject\":\"S\"}");
  ASSERT_TRUE(call.ok()) << call.text();
  EXPECT_EQ(check_pdf(call.out).qpdf_exit, 0);
  auto doc = open_pdf(call.out);
  QPDFObjectHandle info = doc->getTrailer().getKey("/Info");
  EXPECT_EQ(info.getKey("/Title").getUTF8Value(), kKanaTitle);
  // An ASCII value stays a plain string, so the form is chosen for each entry and not once for the
  // whole dictionary.
  EXPECT_EQ(info.getKey("/Subject").getStringValue(), "S");
  const std::string text = info_text(call.out);
  EXPECT_NE(text.find(kKanaTitleHex), std::string::npos) << text;
  EXPECT_NE(text.find("/subject (s)"), std::string::npos) << text;
}

// A PDF whose XMP packet is an uncompressed stream without /Type.
Bytes xmp_without_type() {
  auto doc = open_pdf(make_pdf({.xmp = true}));
  // getDict refers to the stream's own dictionary, so removing the key changes the document that
  // is written next.
  doc->getRoot().getKey("/Metadata").getDict().removeKey("/Type");
  QPDFWriter writer(*doc);
  writer.setOutputMemory();
  // A fixed identifier gives the same fixture bytes on each run.
  writer.setStaticID(true);
  // Keeps qpdf from compressing the packet while writing, which would defeat the purpose of the
  // fixture.
  writer.setCompressStreams(false);
  writer.write();
  // The buffer is complete once write() has returned. Its bytes are then copied, so the result
  // does not depend on the writer.
  auto buffer = writer.getBufferSharedPointer();
  return Bytes(buffer->getBuffer(), buffer->getBuffer() + buffer->getSize());
}

TEST(Metadata, XmpWithoutTypeStaysUncompressed) {
  const Bytes unsigned_input = xmp_without_type();
  // The two inputs cover the two ways of writing: the unsigned file is rewritten, the signed one
  // gets an update appended.
  for (const Bytes& input : {unsigned_input, signed_once(unsigned_input)}) {
    const Call call = call_metadata(input, R"({"title":"T"})");
    ASSERT_TRUE(call.ok()) << call.text();
    auto doc = open_pdf(call.out);
    QPDFObjectHandle xmp = doc->getRoot().getKey("/Metadata");
    // Has to hold before the dictionary and the data are read, as both exist for streams only.
    ASSERT_TRUE(xmp.isStream());
    EXPECT_FALSE(xmp.getDict().hasKey("/Filter")) << xmp.getDict().unparse();
    // Raw data is what the file stores, without decoding. Finding the producer in it as readable
    // text shows that the packet is not compressed, independently of the missing /Filter.
    const auto raw = xmp.getRawStreamData();
    const std::string packet(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize());
    EXPECT_NE(packet.find("<pdf:Producer>Ovlix 1.0.5"), std::string::npos) << packet;
  }
}

}  // namespace
}  // namespace ovlix::test
