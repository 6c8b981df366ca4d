// Signing an encrypted PDF that already holds signatures: the new signature
// goes into an incremental update encrypted with the file's own security
// handler, so the file keeps its passwords and the earlier signatures stay
// valid. Fixtures carry a first signature made either here (encrypt_password)
// or by MuPDF (`mutool sign`, a peer that keeps the encryption too).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include "api_support.h"
#include "pdf_checks.h"
#include "pdf_fixture.h"
#include "pki_service.h"
#include "test_support.h"

namespace ovlix::test {
namespace {

constexpr char kUser[] = "user-pw";
constexpr char kOwner[] = "owner-pw";

// The bytes and the QPDF that reads them, with a password.
struct Opened {
  Bytes bytes;
  QPDF pdf;
};
std::shared_ptr<Opened> open_with(const Bytes& bytes, const char* password) {
  auto opened = std::make_shared<Opened>();
  opened->bytes = bytes;
  opened->pdf.setSuppressWarnings(true);
  opened->pdf.processMemoryFile("t", reinterpret_cast<const char*>(opened->bytes.data()),
                                opened->bytes.size(), password);
  return opened;
}

bool opens_without_password(const Bytes& pdf) {
  try {
    open_with(pdf, nullptr);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool starts_with(const Bytes& whole, const Bytes& head) {
  return whole.size() > head.size() && std::equal(head.begin(), head.end(), whole.begin());
}

bool contains(const Bytes& pdf, const std::string& text) {
  return std::string(pdf.begin(), pdf.end()).find(text) != std::string::npos;
}

// A one-page PDF with an empty signature field that MuPDF can sign (a merged
// field and widget on the page), and uncompressed XMP metadata with a
// foreign producer, which signing stamps: a stream taken over from the input.
// With `xref_stream`, objects go into object streams behind a
// cross-reference stream.
Bytes with_empty_signature_field(bool xref_stream = false) {
  auto doc = open_pdf(make_pdf({.xmp = true}));
  QPDFObjectHandle page = doc->getAllPages()[0];
  QPDFObjectHandle field = doc->makeIndirectObject(QPDFObjectHandle::parse(
      "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Peer) /Rect [0 0 0 0] /F 132 >>"));
  field.replaceKey("/P", page);
  QPDFObjectHandle annots = QPDFObjectHandle::newArray();
  annots.appendItem(field);
  page.replaceKey("/Annots", annots);
  QPDFObjectHandle form = QPDFObjectHandle::parse("<< /SigFlags 3 >>");
  QPDFObjectHandle fields = QPDFObjectHandle::newArray();
  fields.appendItem(field);
  form.replaceKey("/Fields", fields);
  doc->getRoot().replaceKey("/AcroForm", form);
  QPDFWriter writer(*doc);
  writer.setOutputMemory();
  writer.setStaticID(true);
  writer.setCompressStreams(false);
  writer.setObjectStreamMode(xref_stream ? qpdf_o_generate : qpdf_o_disable);
  writer.write();
  auto buffer = writer.getBufferSharedPointer();
  return Bytes(buffer->getBuffer(), buffer->getBuffer() + buffer->getSize());
}

// A hand-written file whose handler leaves things in clear: revision 4 with
// AES-128 streams, but strings under the /Identity crypt filter and XMP
// metadata unencrypted (/EncryptMetadata false). Nothing in it needs
// encrypting: its only stream is the metadata.
Bytes clear_strings_and_metadata() {
  const std::string id(16, '\x5A');
  std::string o, u;
  QPDF::compute_encryption_O_U(kUser, kOwner, 4, 4, 16, -4, /*encrypt_metadata=*/false, id, o, u);
  auto hex = [](const std::string& bytes) { return "<" + to_hex(as_bytes(bytes)) + ">"; };
  const std::string xmp =
      "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
      "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
      "xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\"><pdf:Producer>Fixture maker</pdf:Producer>"
      "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /SigFlags 3 >> /Metadata 5 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Peer) /Rect [0 0 0 0] /F 132 /P 3 0 R >>",
      "<< /Type /Metadata /Subtype /XML /Length " + std::to_string(xmp.size()) + " >>\nstream\n" + xmp +
          "\nendstream",
      "<< /Filter /Standard /V 4 /R 4 /Length 128 /CF << /StdCF << /AuthEvent /DocOpen /CFM /AESV2 "
      "/Length 16 >> >> /StmF /StdCF /StrF /Identity /EncryptMetadata false /O " +
          hex(o) + " /U " + hex(u) + " /P -4 >>",
      "<< /Title (Clear title) >>",
  };
  return pdf_from_objects(objects, "/Info 7 0 R /Encrypt 6 0 R /ID [" + hex(id) + " " + hex(id) + "]");
}

// The encrypted PDF with its empty field signed by MuPDF.
Bytes signed_by_mupdf(const Bytes& encrypted_pdf) {
  auto opened = open_with(encrypted_pdf, kUser);
  const int field = opened->pdf.getRoot().getKey("/AcroForm").getKey("/Fields").getArrayItem(0).getObjectID();
  const std::string dir = make_temp_dir();
  write_file(dir + "/in.pdf", encrypted_pdf);
  const CommandResult signed_pdf =
      run_command("mutool sign -p " + std::string(kUser) + " -s " + pki_path("leaf-modern.p12") +
                  " -P test-pass -o " + dir + "/out.pdf " + dir + "/in.pdf " + std::to_string(field));
  EXPECT_EQ(signed_pdf.exit_code, 0) << signed_pdf.output;
  const Bytes out = std::filesystem::exists(dir + "/out.pdf") ? read_file(dir + "/out.pdf") : Bytes{};
  run_command("rm -rf " + dir);
  return out;
}

Bytes signed_by_mupdf(int revision, bool xref_stream = false) {
  return signed_by_mupdf(
      encrypt_pdf(with_empty_signature_field(xref_stream), revision, kUser, kOwner, /*compress_streams=*/false));
}

// Revision 4 with RC4 through its crypt filter (/CFM /V2).
Bytes signed_by_mupdf_v4_rc4() {
  auto doc = open_pdf(with_empty_signature_field());
  QPDFWriter writer(*doc);
  writer.setOutputMemory();
  writer.setCompressStreams(false);
  writer.setR4EncryptionParametersInsecure(kUser, kOwner, true, true, true, true, true, true, qpdf_r3p_full,
                                           /*encrypt_metadata=*/true, /*use_aes=*/false);
  writer.write();
  auto buffer = writer.getBufferSharedPointer();
  return signed_by_mupdf(Bytes(buffer->getBuffer(), buffer->getBuffer() + buffer->getSize()));
}

Bytes signed_here_with_encrypt_password() {
  const Call call = call_sign(make_pdf({.xmp = true}), signer_p12(),
                              with_password("\"encrypt_password\":\"" + std::string(kUser) +
                                            "\",\"owner_password\":\"" + std::string(kOwner) + "\""));
  EXPECT_TRUE(call.ok()) << call.text();
  return call.out;
}

std::string show_encryption(const Bytes& pdf) {
  const std::string dir = make_temp_dir();
  write_file(dir + "/f.pdf", pdf);
  const std::string output =
      run_command("qpdf --show-encryption --password=" + std::string(kUser) + " " + dir + "/f.pdf").output;
  run_command("rm -rf " + dir);
  return output;
}

// pyHanko's verdict on every signature. MuPDF signs with SHA-1, which
// pyHanko's policy refuses whatever the file: that line alone is excused
// (pdfsig and mutool check its digest). Returns pyHanko's lines, empty when
// it is not there.
std::string expect_pyhanko_passes(const Bytes& pdf, const std::string& password, bool sha1_peer_first) {
  const PyhankoCheck check = pyhanko_check(pdf, {.trust_pem_path = pki_path("root.pem"), .password = password});
  if (check.skipped) {
    std::cout << "pyHanko skipped: " << check.output << "\n";
    return {};
  }
  std::istringstream lines(check.output);
  std::string line;
  int verdicts = 0;
  while (std::getline(lines, line)) {
    if (line.rfind("pyhanko-level: ", 0) != 0) continue;
    ++verdicts;
    if (line.rfind("pyhanko-level: PASS", 0) == 0) continue;
    const bool excused = sha1_peer_first && line.find(" sig#1 ") != std::string::npos &&
                         line.find("sha1 is not allowed") != std::string::npos;
    EXPECT_TRUE(excused) << line;
  }
  EXPECT_GT(verdicts, 0) << check.output;
  return check.output;
}

std::string metadata_text(const Bytes& pdf, const char* password) {
  auto opened = open_with(pdf, password);
  const auto data = opened->pdf.getRoot().getKey("/Metadata").getStreamData();
  return std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
}

// The /Reason of every signature dictionary of the form, as QPDF decrypts it.
std::vector<std::string> reasons(const Bytes& pdf, const char* password) {
  auto opened = open_with(pdf, password);
  std::vector<std::string> out;
  for (QPDFObjectHandle field : form_fields(opened->pdf)) {
    QPDFObjectHandle value = field.getKey("/V");
    if (value.isDictionary() && value.getKey("/Reason").isString()) {
      out.push_back(value.getKey("/Reason").getUTF8Value());
    }
  }
  return out;
}

struct HandlerCase {
  const char* name;
  std::function<Bytes()> make;  // an encrypted PDF holding one signature
  const char* revision;         // as qpdf --show-encryption prints it
  bool sha1_peer_first;
};

TEST(EncryptedUpdate, LaterSignaturesKeepEarlierOnesValidUnderEveryHandler) {
  const HandlerCase cases[] = {
      {"RC4 40-bit R2, first signed by MuPDF", [] { return signed_by_mupdf(2); }, "R = 2", true},
      {"RC4 128-bit R3, first signed by MuPDF", [] { return signed_by_mupdf(3); }, "R = 3", true},
      {"RC4 128-bit R4 crypt filter, first signed by MuPDF", signed_by_mupdf_v4_rc4, "R = 4", true},
      {"AES-128 R4, first signed here with encrypt_password", signed_here_with_encrypt_password, "R = 4", false},
      {"AES-256 R6, first signed by MuPDF", [] { return signed_by_mupdf(6); }, "R = 6", true},
      {"AES-256 R6 in object streams, first signed by MuPDF", [] { return signed_by_mupdf(6, true); }, "R = 6",
       true},
  };
  for (const HandlerCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes first = c.make();
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(opens_without_password(first));
    ASSERT_EQ(check_pdf(first, kUser).signatures.size(), 1u);

    // Twice, so that a signature made by this path is itself an earlier
    // one; the second time with the owner password.
    const Call second = call_sign(first, signer_p12(),
                                  with_password("\"open_password\":\"user-pw\",\"pades\":true,"
                                                "\"reason\":\"Second approval\""));
    ASSERT_TRUE(second.ok()) << second.text();
    EXPECT_TRUE(starts_with(second.out, first)) << "the input must stay as it was";
    const Call third = call_sign(second.out, signer_p12(),
                                 with_password("\"open_password\":\"owner-pw\",\"reason\":\"Third approval\""));
    ASSERT_TRUE(third.ok()) << third.text();
    EXPECT_TRUE(starts_with(third.out, second.out));

    const PdfCheck check = check_pdf(third.out, kUser);
    EXPECT_EQ(check.qpdf_exit, 0) << check.qpdf_output;
    ASSERT_EQ(check.signatures.size(), 3u) << check.pdfsig_output;
    for (const SignatureReport& s : check.signatures) {
      EXPECT_EQ(s.validation, "Signature is Valid.") << check.pdfsig_output;
    }
    EXPECT_TRUE(check.signatures.back().total_document) << check.pdfsig_output;

    const MutoolCheck mutool = mutool_check(third.out, kUser);
    ASSERT_EQ(mutool.signatures.size(), 3u) << mutool.output;
    EXPECT_TRUE(mutool.all_digests_ok()) << mutool.output;
    EXPECT_TRUE(mutool.signatures.back().unchanged) << mutool.output;

    // Still encrypted under the same handler; the new strings are
    // encrypted (not in the bytes) yet decrypt to what was asked.
    EXPECT_FALSE(opens_without_password(third.out));
    EXPECT_NE(show_encryption(third.out).find(c.revision), std::string::npos) << show_encryption(third.out);
    EXPECT_FALSE(contains(third.out, "Second approval"));
    const std::vector<std::string> read = reasons(third.out, kOwner);
    EXPECT_NE(std::find(read.begin(), read.end(), "Second approval"), read.end());
    EXPECT_NE(std::find(read.begin(), read.end(), "Third approval"), read.end());
    // The metadata stream, taken over to stamp the producer, is encrypted
    // again and decrypts to the stamped text.
    EXPECT_FALSE(contains(third.out, "<pdf:Producer>"));
    const std::string xmp = metadata_text(third.out, kUser);
    EXPECT_NE(xmp.find("<pdf:Producer>"), std::string::npos) << xmp;
    EXPECT_EQ(xmp.find("Fixture maker"), std::string::npos) << xmp;

    expect_pyhanko_passes(third.out, kUser, c.sha1_peer_first);
  }
}

TEST(EncryptedUpdate, IdentityStringsAndClearMetadataStayInClear) {
  const Bytes first = signed_by_mupdf(clear_strings_and_metadata());
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(opens_without_password(first));
  const Call second = call_sign(first, signer_p12(),
                                with_password("\"open_password\":\"user-pw\",\"reason\":\"Clear reason\""));
  ASSERT_TRUE(second.ok()) << second.text();
  ASSERT_TRUE(starts_with(second.out, first));
  const Bytes update(second.out.begin() + static_cast<std::ptrdiff_t>(first.size()), second.out.end());

  // Strings fall under /Identity; the producer is stamped into the XMP,
  // which stays readable; the appearance streams are AES-encrypted.
  EXPECT_TRUE(contains(update, "(Clear reason)"));
  EXPECT_TRUE(contains(update, "<pdf:Producer>"));
  EXPECT_FALSE(contains(update, "<pdf:Producer>Fixture maker"));
  const std::string xmp_text = metadata_text(second.out, kUser);
  EXPECT_EQ(xmp_text.find("Fixture maker"), std::string::npos) << xmp_text;
  EXPECT_NE(xmp_text.find("<pdf:Producer>"), std::string::npos) << xmp_text;
  EXPECT_EQ(reasons(second.out, kUser), std::vector<std::string>{"Clear reason"});

  const PdfCheck check = check_pdf(second.out, kUser);
  EXPECT_EQ(check.qpdf_exit, 0) << check.qpdf_output;
  ASSERT_EQ(check.signatures.size(), 2u) << check.pdfsig_output;
  for (const SignatureReport& s : check.signatures) EXPECT_EQ(s.validation, "Signature is Valid.");
  EXPECT_TRUE(mutool_check(second.out, kUser).all_digests_ok());
  // No pyHanko here: its reader decrypts every stream that names no crypt
  // filter, clear metadata included, and so fails on the input alone.
}

TEST(EncryptedUpdate, LongTermStagesAreEncryptedToo) {
  PkiService service;
  const Bytes first = signed_by_mupdf(6);
  ASSERT_FALSE(first.empty());
  const std::string tsa = service.url("/tsa");
  const Call lta = call_sign(first, signer_p12(),
                             with_password("\"open_password\":\"user-pw\",\"pades\":true,\"timestamp\":true,"
                                           "\"lta\":true,\"tsa_fallback\":false,\"tsa_url\":\"" + tsa + "\""));
  ASSERT_TRUE(lta.ok()) << lta.text();
  EXPECT_TRUE(starts_with(lta.out, first));
  EXPECT_FALSE(opens_without_password(lta.out));
  EXPECT_NE(show_encryption(lta.out).find("R = 6"), std::string::npos);

  // The stores' streams decrypt to the certificates: the signer's chain
  // (first store) and the authority's (second).
  auto opened = open_with(lta.out, kUser);
  QPDFObjectHandle certs = opened->pdf.getRoot().getKey("/DSS").getKey("/Certs");
  ASSERT_TRUE(certs.isArray());
  std::vector<Bytes> stored;
  for (QPDFObjectHandle cert : certs.getArrayAsVector()) {
    const auto data = cert.getStreamData();
    stored.emplace_back(data->getBuffer(), data->getBuffer() + data->getSize());
  }
  for (const char* name : {"leaf.der", "inter.der"}) {
    EXPECT_NE(std::find(stored.begin(), stored.end(), read_pki(name)), stored.end()) << name;
  }

  const PdfCheck check = check_pdf(lta.out, kUser);
  EXPECT_EQ(check.qpdf_exit, 0) << check.qpdf_output;
  ASSERT_EQ(check.signatures.size(), 3u) << check.pdfsig_output;  // with the document timestamp
  EXPECT_EQ(check.signatures[0].validation, "Signature is Valid.") << check.pdfsig_output;
  EXPECT_EQ(check.signatures[1].validation, "Signature is Valid.") << check.pdfsig_output;
  EXPECT_EQ(check.signatures[2].field, "ArchiveTimestamp") << check.pdfsig_output;
  const MutoolCheck mutool = mutool_check(lta.out, kUser);
  ASSERT_GE(mutool.signatures.size(), 2u) << mutool.output;
  EXPECT_TRUE(mutool.signatures[0].digest_ok && mutool.signatures[1].digest_ok) << mutool.output;
  const std::string pyhanko = expect_pyhanko_passes(lta.out, kUser, /*sha1_peer_first=*/true);
  if (!pyhanko.empty()) EXPECT_NE(pyhanko.find("PASS sig#2 Ovlix_1 level=B-LTA "), std::string::npos) << pyhanko;
}

TEST(EncryptedUpdate, RefusesRatherThanBreakingSignatures) {
  const Bytes first = signed_here_with_encrypt_password();
  // The same file, its crypt filter naming a method nobody knows (same
  // length, so every offset stays right).
  std::string unknown(first.begin(), first.end());
  for (size_t at = unknown.find("/AESV2"); at != std::string::npos; at = unknown.find("/AESV2", at)) {
    unknown.replace(at, 6, "/AESVX");
  }
  struct Case {
    Bytes pdf;
    std::string members;
    std::string message;
  } cases[] = {
      {Bytes(unknown.begin(), unknown.end()), "\"open_password\":\"user-pw\"",
       "the PDF is signed and encrypted, and its encryption cannot be kept: its crypt filters use a method "
       "other than RC4, AESV2 or AESV3 (decrypting it would break its signatures)"},
      {first, "\"open_password\":\"wrong\"", "could not open the PDF (wrong password?)"},
      {first, "\"open_password\":\"user-pw\",\"encrypt_password\":\"new\"",
       "encrypt_password cannot be used on a signed encrypted PDF: the output keeps its encryption"},
  };
  for (const Case& c : cases) {
    const Call call = call_sign(c.pdf, signer_p12(), with_password(c.members));
    EXPECT_EQ(call.status, OVLIX_ERROR) << c.members;
    EXPECT_EQ(call.text(), c.message) << c.members;
  }
}

TEST(EncryptedUpdate, OpenPasswordOnAPlainSignedInputSignsItAsItIs) {
  const Call first = call_sign(make_pdf({}), signer_p12(), with_password());
  ASSERT_TRUE(first.ok()) << first.text();
  const Call second = call_sign(first.out, signer_p12(), with_password("\"open_password\":\"unused\""));
  ASSERT_TRUE(second.ok()) << second.text();
  EXPECT_TRUE(starts_with(second.out, first.out)) << "the input must stay as it was";
  EXPECT_TRUE(opens_without_password(second.out));
  const PdfCheck check = check_pdf(second.out);
  EXPECT_EQ(check.qpdf_exit, 0) << check.qpdf_output;
  ASSERT_EQ(check.signatures.size(), 2u) << check.pdfsig_output;
  EXPECT_EQ(check.signatures[0].validation, "Signature is Valid.") << check.pdfsig_output;
  EXPECT_TRUE(last_signature_valid_and_total(check)) << check.pdfsig_output;
}

// A real file: certified with no changes allowed (DocMDP permission 1),
// AES-128 R4 with an empty user password. Opening it with its password
// works; signing it is refused rather than breaking its certification.
TEST(EncryptedUpdate, CertifiedEncryptedCorpusFileIsRefused) {
  const std::string path = std::string(OVLIX_CORPUS_DIR) + "/certified-docmdp-encrypted-aes128-r4-01.pdf";
  if (!std::filesystem::exists(path)) {
    if (shared_folder_required()) FAIL() << "missing " << path;
    GTEST_SKIP() << "no corpus at " << path;
  }
  // Any password opens it: the user password is empty.
  const Call signed_pdf = call_sign(read_file(path), signer_p12(), with_password("\"open_password\":\"any\""));
  EXPECT_EQ(signed_pdf.status, OVLIX_ERROR);
  EXPECT_EQ(signed_pdf.text(), "the document is certified with no changes allowed (DocMDP permission 1)");
}

}  // namespace
}  // namespace ovlix::test
