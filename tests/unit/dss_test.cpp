/*
 * Tests add_dss, which appends a /DSS store of certificates, CRLs and OCSP responses to a PDF, and
 * crls_for_store, which selects the CRLs. The store tests make a PDF, sign it where needed, call
 * add_dss, then reopen the result with qpdf and inspect the objects. The signature's byte range
 * tells add_dss which signature the material belongs to, and its /VRI entry is found again by
 * hashing that signature's /Contents. External checkers then confirm that the file is well formed
 * and, for signed input, that the signatures still validate.
 */
#include <gtest/gtest.h>

#include <set>

#include <qpdf/QPDFWriter.hh>

#include "crypto/openssl_support.h"
#include "ltv/dss.h"
#include "ltv/store_crls.h"
#include "pdf_checks.h"
#include "pdf_fixture.h"
#include "ops/sign.h"
#include "test_support.h"

namespace ovlix::test {
namespace {

// A failure is recorded with EXPECT because ASSERT cannot be used in a function that returns a
// value. The caller then gets empty bytes and fails at its next step.
Bytes signed_pdf(const Bytes& pdf) {
  auto result = sign_pfx(pdf, read_pki("leaf-modern.p12"), "{\"password\":\"test-pass\"}");
  EXPECT_TRUE(result.ok()) << result.message();
  return result.ok() ? result->joined() : Bytes{};
}

// Writes the high half of each byte first, so 0x3f becomes "3F". Upper case matters because PDF
// names are compared exactly.
std::string sha1_hex_upper(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (uint8_t b : crypto::digest(crypto::DigestKind::kSha1, as_bytes(bytes))) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// Reads the data without applying filters, so a comparison sees what is stored. Passing the size
// keeps zero bytes, which DER may contain.
std::string stream_data(QPDFObjectHandle stream) {
  auto data = stream.getRawStreamData();
  return std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
}

std::string text_of(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The four numbers are offset, length, offset, length; the gap between the two spans holds
// /Contents.
ByteRange byte_range_of(QPDFObjectHandle signature) {
  ByteRange range{};
  for (int i = 0; i < 4; ++i) {
    range[i] = static_cast<uint64_t>(signature.getKey("/ByteRange").getArrayItem(i).getIntValue());
  }
  return range;
}

// Hashes the decoded bytes of /Contents rather than its hex text, including any zero padding in
// the string. The slash is there because qpdf's dictionary keys carry it.
std::string vri_name(QPDFObjectHandle signature) {
  return "/" + sha1_hex_upper(signature.getKey("/Contents").getStringValue());
}

// Gives object identities instead of contents, so equal lists mean that the same streams are
// shared and not copied.
std::vector<QPDFObjGen> references(QPDFObjectHandle array) {
  std::vector<QPDFObjGen> out;
  for (QPDFObjectHandle item : array.getArrayAsVector()) out.push_back(item.getObjGen());
  return out;
}

TEST(Dss, StoreForASignedDocument) {
  const Bytes signed_once = signed_pdf(make_pdf({}));
  auto signed_doc = open_pdf(signed_once);
  QPDFObjectHandle sig = form_fields(*signed_doc).back().getKey("/V");
  DssMaterial material;
  material.certificates = {read_pki("leaf.der"), read_pki("inter.der")};
  material.crls = {Bytes{'c', 'r', 'l'}};
  material.ocsp_responses = {Bytes{'o', 'c', 's', 'p'}};
  auto result = add_dss(signed_once, material, byte_range_of(sig));
  ASSERT_TRUE(result.ok()) << result.message();
  const Bytes& out = *result;
  // The store must come as an appended update: changing any earlier byte inside the signed range
  // would break the signature's digest.
  EXPECT_TRUE(std::equal(signed_once.begin(), signed_once.end(), out.begin()));

  auto pdf = open_pdf(out);
  QPDFObjectHandle catalog = pdf->getRoot();
  QPDFObjectHandle store = catalog.getKey("/DSS");
  ASSERT_TRUE(store.isIndirect());
  EXPECT_EQ(store.getKey("/Type").getName(), "/DSS");
  ASSERT_EQ(store.getKey("/Certs").getArrayNItems(), 2);
  EXPECT_EQ(stream_data(store.getKey("/Certs").getArrayItem(0)), text_of(read_pki("leaf.der")));
  // With no /Filter, the raw data compared above is the certificate itself.
  EXPECT_EQ(store.getKey("/Certs").getArrayItem(0).getDict().getKeys().size(), 1u);  // only /Length
  EXPECT_EQ(stream_data(store.getKey("/CRLs").getArrayItem(0)), "crl");
  EXPECT_EQ(stream_data(store.getKey("/OCSPs").getArrayItem(0)), "ocsp");
  // qpdf prints dictionary keys in sorted order, so this text does not depend on the order in
  // which they were written.
  EXPECT_EQ(catalog.getKey("/Extensions").getKey("/ESIC").unparse(),
            "<< /BaseVersion /1.7 /ExtensionLevel 5 /Type /DeveloperExtensions >>");

  // The VRI entry is keyed by the SHA-1 of the signature's /Contents.
  QPDFObjectHandle vri = store.getKey("/VRI");
  ASSERT_EQ(vri.getKeys().size(), 1u);
  QPDFObjectHandle entry = vri.getKey(vri_name(sig));
  ASSERT_TRUE(entry.isDictionary()) << vri.unparse();
  EXPECT_EQ(entry.getKey("/Type").getName(), "/VRI");
  // The entry uses the singular keys /Cert, /CRL and /OCSP where the store has /Certs, /CRLs and
  // /OCSPs.
  EXPECT_EQ(entry.getKey("/Cert").getArrayNItems(), 2);
  EXPECT_EQ(entry.getKey("/CRL").getArrayNItems(), 1);
  EXPECT_EQ(entry.getKey("/OCSP").getArrayNItems(), 1);
  EXPECT_FALSE(entry.hasKey("/TU"));

  const PdfCheck check = check_pdf(out);
  EXPECT_EQ(check.qpdf_exit, 0) << check.qpdf_output;
  ASSERT_EQ(check.signatures.size(), 1u);
  EXPECT_EQ(check.signatures[0].validation, "Signature is Valid.") << check.pdfsig_output;
}

// Three stores for two signatures, the second signature made on top of the
// first store: the store only grows, blobs it already holds are referenced
// again, and an existing VRI entry is kept (pyHanko rejects a changed entry
// that a signature covered).
TEST(Dss, LaterStoresAddWithoutReplacingOrCopying) {
  // The first signature's range and key are taken here and used again after later updates. They
  // stay good because updates append and leave earlier offsets alone.
  const Bytes signed_once = signed_pdf(make_pdf({}));
  auto signed_once_doc = open_pdf(signed_once);
  QPDFObjectHandle first_signature = form_fields(*signed_once_doc)[0].getKey("/V");
  const ByteRange first_range = byte_range_of(first_signature);
  const std::string first_key = vri_name(first_signature);
  const Bytes leaf = read_pki("leaf.der"), inter = read_pki("inter.der"), root = read_pki("root.der");
  const Bytes crl = read_pki("crl-fresh.der");

  DssMaterial for_first;
  for_first.certificates = {leaf, inter, leaf};  // given twice: one stream
  for_first.crls = {crl};
  auto one = add_dss(signed_once, for_first, first_range);
  ASSERT_TRUE(one.ok()) << one.message();

  // Signing the output of the first add_dss makes the second signature cover the first store and
  // its VRI entry.
  const Bytes twice = signed_pdf(*one);
  auto twice_doc = open_pdf(twice);
  auto fields = form_fields(*twice_doc);
  ASSERT_EQ(fields.size(), 2u);
  const ByteRange second_range = byte_range_of(fields[1].getKey("/V"));
  const std::string second_key = vri_name(fields[1].getKey("/V"));
  // Root is new, while leaf and the CRL are already stored. The store should therefore grow by one
  // certificate, and the new entry should list root before leaf, as given here.
  DssMaterial for_second;
  for_second.certificates = {root, leaf};
  for_second.crls = {crl};
  auto two = add_dss(twice, for_second, second_range);
  ASSERT_TRUE(two.ok()) << two.message();
  // Targets the first signature again with a different CRL. Its VRI entry exists already, so only
  // the store's /CRLs should grow, from one to two.
  DssMaterial again_first;
  again_first.crls = {read_pki("crl-stale.der")};
  auto three = add_dss(*two, again_first, first_range);
  ASSERT_TRUE(three.ok()) << three.message();

  auto after_one = open_pdf(*one);
  QPDFObjectHandle store_one = after_one->getRoot().getKey("/DSS");
  ASSERT_EQ(store_one.getKey("/Certs").getArrayNItems(), 2);
  // Object numbers can be compared between the files because each update keeps the numbers of the
  // earlier objects.
  const QPDFObjGen leaf_ref = store_one.getKey("/Certs").getArrayItem(0).getObjGen();
  const QPDFObjGen first_entry = store_one.getKey("/VRI").getKey(first_key).getObjGen();
  // The certificate given twice must appear once in the entry as well as in the store.
  EXPECT_EQ(references(store_one.getKey("/VRI").getKey(first_key).getKey("/Cert")),
            references(store_one.getKey("/Certs")));

  auto pdf = open_pdf(*three);
  QPDFObjectHandle store = pdf->getRoot().getKey("/DSS");
  EXPECT_EQ(store.getObjGen(), store_one.getObjGen());  // extended, not replaced
  // leaf, inter, root once each, in the order they first came.
  ASSERT_EQ(store.getKey("/Certs").getArrayNItems(), 3);
  EXPECT_EQ(stream_data(store.getKey("/Certs").getArrayItem(0)), text_of(leaf));
  EXPECT_EQ(stream_data(store.getKey("/Certs").getArrayItem(1)), text_of(inter));
  EXPECT_EQ(stream_data(store.getKey("/Certs").getArrayItem(2)), text_of(root));
  EXPECT_EQ(store.getKey("/CRLs").getArrayNItems(), 2);

  QPDFObjectHandle vri = store.getKey("/VRI");
  EXPECT_EQ(vri.getKeys(), (std::set<std::string>{first_key, second_key}));
  EXPECT_EQ(vri.getKey(first_key).getObjGen(), first_entry);  // kept as it was
  QPDFObjectHandle second = vri.getKey(second_key);
  ASSERT_EQ(second.getKey("/Cert").getArrayNItems(), 2);
  EXPECT_EQ(stream_data(second.getKey("/Cert").getArrayItem(0)), text_of(root));
  EXPECT_EQ(second.getKey("/Cert").getArrayItem(1).getObjGen(), leaf_ref);  // the earlier stream
  EXPECT_EQ(second.getKey("/CRL").getArrayItem(0).getObjGen(), store.getKey("/CRLs").getArrayItem(0).getObjGen());

  const PdfCheck check = check_pdf(*three);
  EXPECT_EQ(check.qpdf_exit, 0) << check.qpdf_output;
  ASSERT_EQ(check.signatures.size(), 2u);
  for (const SignatureReport& signature : check.signatures) {
    EXPECT_EQ(signature.validation, "Signature is Valid.") << check.pdfsig_output;
  }
  // pyHanko's modification analysis accepts every store update.
  const PyhankoCheck pyhanko = pyhanko_check(*three, {.trust_pem_path = pki_path("root.pem")});
  // This comes last because GTEST_SKIP leaves the test; the qpdf and pdfsig results above count
  // even where pyHanko cannot run.
  if (pyhanko.skipped) GTEST_SKIP() << pyhanko.output;
  EXPECT_TRUE(pyhanko.passed()) << pyhanko.output;
}

// A store written by another tool: held directly in the catalog with direct
// arrays and VRI, or wholly by reference. Its entries stay.
TEST(Dss, EarlierStoreOfAnyShapeKeepsItsEntries) {
  for (const bool by_reference : {false, true}) {
    SCOPED_TRACE(by_reference ? "by reference" : "direct");
    Bytes input;
    {
      // The block limits the life of the document and writer; only the serialized bytes in input
      // are carried on.
      auto doc = open_pdf(make_pdf({}));
      const Bytes leaf = read_pki("leaf.der");
      // A stream is an indirect object in PDF, so both shapes hold the certificate by reference;
      // what varies is how the arrays and dictionaries around it are held.
      QPDFObjectHandle cert = QPDFObjectHandle::newStream(doc.get(), text_of(leaf));
      QPDFObjectHandle entry = QPDFObjectHandle::parse("<< /Type /VRI >>");
      entry.replaceKey("/Cert", QPDFObjectHandle::newArray({cert}));
      QPDFObjectHandle certs = QPDFObjectHandle::newArray({cert});
      QPDFObjectHandle vri = QPDFObjectHandle::newDictionary();
      // Forty characters is the length of a SHA-1 in hex, so the key has the form of a real entry.
      // No signature has to match it, since the test only asks that it survives.
      vri.replaceKey("/" + std::string(40, 'A'), entry);
      QPDFObjectHandle store = QPDFObjectHandle::parse("<< /Type /DSS >>");
      // The handles are swapped for references before they go into the store, as replaceKey writes
      // whichever handle it is given.
      if (by_reference) {
        certs = doc->makeIndirectObject(certs);
        vri = doc->makeIndirectObject(vri);
      }
      store.replaceKey("/Certs", certs);
      store.replaceKey("/VRI", vri);
      if (by_reference) store = doc->makeIndirectObject(store);
      doc->getRoot().replaceKey("/DSS", store);
      QPDFWriter writer(*doc);
      writer.setOutputMemory();
      // Otherwise the writer would compress the certificate stream, and its raw data would no
      // longer equal leaf.der.
      writer.setCompressStreams(false);
      writer.write();
      auto buffer = writer.getBufferSharedPointer();
      input.assign(buffer->getBuffer(), buffer->getBuffer() + buffer->getSize());
    }
    DssMaterial material;
    material.certificates = {read_pki("leaf.der"), read_pki("inter.der")};
    // Leaf is already stored, so only inter should be added, giving two certificates. Without a
    // byte range there is no signature to make an entry for.
    auto result = add_dss(input, material, std::nullopt);
    ASSERT_TRUE(result.ok()) << result.message();

    // The earlier number is read from the written input because QPDFWriter renumbers objects as it
    // writes.
    auto earlier = open_pdf(input);
    const QPDFObjGen earlier_cert = earlier->getRoot().getKey("/DSS").getKey("/Certs").getArrayItem(0).getObjGen();
    auto pdf = open_pdf(*result);
    QPDFObjectHandle store = pdf->getRoot().getKey("/DSS");
    ASSERT_EQ(store.getKey("/Certs").getArrayNItems(), 2);
    EXPECT_EQ(store.getKey("/Certs").getArrayItem(0).getObjGen(), earlier_cert);
    EXPECT_EQ(stream_data(store.getKey("/Certs").getArrayItem(1)), text_of(read_pki("inter.der")));
    EXPECT_TRUE(store.getKey("/VRI").hasKey("/" + std::string(40, 'A'))) << store.unparseResolved();
    EXPECT_EQ(check_pdf(*result).qpdf_exit, 0);
  }
}

TEST(Dss, UnsignedDocumentEmptyListsAndBadTargets) {
  FixtureSpec spec;
  // With nothing to store and no signature, the lists and /VRI are left out altogether instead of
  // being written empty.
  auto result = add_dss(make_pdf(spec), DssMaterial{}, std::nullopt);
  ASSERT_TRUE(result.ok()) << result.message();
  auto pdf = open_pdf(*result);
  QPDFObjectHandle store = pdf->getRoot().getKey("/DSS");
  EXPECT_EQ(store.unparseResolved(), "<< /Type /DSS >>");
  EXPECT_EQ(check_pdf(*result).qpdf_exit, 0);

  const Bytes signed_once = signed_pdf(make_pdf({}));
  auto signed_once_doc = open_pdf(signed_once);
  const ByteRange range = byte_range_of(form_fields(*signed_once_doc).back().getKey("/V"));
  // Given a signature, even empty material yields a VRI entry, holding just its /Type.
  auto empty_signed = add_dss(signed_once, DssMaterial{}, range);
  ASSERT_TRUE(empty_signed.ok());
  auto signed_doc = open_pdf(*empty_signed);
  QPDFObjectHandle vri = signed_doc->getRoot().getKey("/DSS").getKey("/VRI");
  ASSERT_EQ(vri.getKeys().size(), 1u);
  EXPECT_EQ(vri.getKey(*vri.getKeys().begin()).unparseResolved(), "<< /Type /VRI >>");

  // A byte range whose gap is not a hexadecimal string names nothing.
  for (const ByteRange bad : {ByteRange{0, range[1] + 1, range[2], range[3]},
                              ByteRange{0, range[1], range[2] + 1, range[3] - 1},
                              ByteRange{0, range[1], signed_once.size() + 10, 0}}) {
    // The first range starts the gap one byte late, past the opening bracket; the second ends it
    // one byte late, with the last length cut to keep the same end; the third puts the second span
    // beyond the end of the file.
    EXPECT_EQ(add_dss(signed_once, DssMaterial{}, bad).message(), "no signature /Contents at its byte range");
  }
  // rfind with position 0 tests for a prefix, so the text after "load: " is not pinned.
  EXPECT_EQ(add_dss(Bytes{'x'}, DssMaterial{}, std::nullopt).message().rfind("load: ", 0), 0u);
}

TEST(StoreCrls, PemBecomesDerAndAnythingElseIsLeftOut) {
  const Bytes der = read_pki("crl-fresh.der");
  const Bytes pem = read_pki("crl-fresh.pem");
  const Bytes certificate_pem = read_pki("leaf.pem");
  // Six inputs give three outputs in input order. The DER and PEM forms of one CRL both come out,
  // so duplicates are not merged here, and the stale CRL stays because its age is not judged.
  EXPECT_EQ(crls_for_store({der, Bytes{'c', 'r', 'l'}, pem, certificate_pem, Bytes{}, read_pki("crl-stale.der")}),
            (std::vector<Bytes>{der, der, read_pki("crl-stale.der")}));
}

}  // namespace
}  // namespace ovlix::test
