#include <gtest/gtest.h>

#include "crypto/openssl_support.h"
#include "ltv/dss.h"
#include "pdf_checks.h"
#include "pdf_fixture.h"
#include "sign/sign_pfx.h"
#include "test_support.h"

namespace ovlix::test {
namespace {

Bytes signed_pdf(const Bytes& pdf) {
  auto result = sign_pfx(pdf, read_pki("leaf-modern.p12"), "{\"password\":\"test-pass\"}");
  EXPECT_TRUE(result.ok()) << result.message();
  return result.ok() ? result->joined() : Bytes{};
}

std::string sha1_hex_upper(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (uint8_t b : crypto::digest(crypto::DigestKind::kSha1, as_bytes(bytes))) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

std::string stream_data(QPDFObjectHandle stream) {
  auto data = stream.getRawStreamData();
  return std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
}

TEST(Dss, StoreForASignedDocument) {
  const Bytes signed_once = signed_pdf(make_pdf({}));
  DssMaterial material;
  material.certificates = {read_pki("leaf.der"), read_pki("inter.der")};
  material.crls = {Bytes{'c', 'r', 'l'}};
  material.ocsp_responses = {Bytes{'o', 'c', 's', 'p'}};
  auto result = add_dss(signed_once, material);
  ASSERT_TRUE(result.ok()) << result.message();
  const Bytes& out = *result;
  EXPECT_TRUE(std::equal(signed_once.begin(), signed_once.end(), out.begin()));

  auto pdf = open_pdf(out);
  QPDFObjectHandle catalog = pdf->getRoot();
  QPDFObjectHandle store = catalog.getKey("/DSS");
  ASSERT_TRUE(store.isIndirect());
  EXPECT_EQ(store.getKey("/Type").getName(), "/DSS");
  ASSERT_EQ(store.getKey("/Certs").getArrayNItems(), 2);
  const Bytes leaf = read_pki("leaf.der");
  EXPECT_EQ(stream_data(store.getKey("/Certs").getArrayItem(0)), std::string(leaf.begin(), leaf.end()));
  EXPECT_EQ(store.getKey("/Certs").getArrayItem(0).getDict().getKeys().size(), 1u);  // only /Length
  EXPECT_EQ(stream_data(store.getKey("/CRLs").getArrayItem(0)), "crl");
  EXPECT_EQ(stream_data(store.getKey("/OCSPs").getArrayItem(0)), "ocsp");
  EXPECT_EQ(catalog.getKey("/Extensions").getKey("/ESIC").unparse(),
            "<< /BaseVersion /1.7 /ExtensionLevel 5 /Type /DeveloperExtensions >>");

  // The VRI entry is keyed by the SHA-1 of the signature's /Contents.
  QPDFObjectHandle sig = form_fields(*pdf).back().getKey("/V");
  const std::string key = "/" + sha1_hex_upper(sig.getKey("/Contents").getStringValue());
  QPDFObjectHandle vri = store.getKey("/VRI");
  ASSERT_EQ(vri.getKeys().size(), 1u);
  QPDFObjectHandle entry = vri.getKey(key);
  ASSERT_TRUE(entry.isDictionary()) << vri.unparse();
  EXPECT_EQ(entry.getKey("/Type").getName(), "/VRI");
  EXPECT_EQ(entry.getKey("/Cert").getArrayNItems(), 2);
  EXPECT_EQ(entry.getKey("/CRL").getArrayNItems(), 1);
  EXPECT_EQ(entry.getKey("/OCSP").getArrayNItems(), 1);
  EXPECT_FALSE(entry.hasKey("/TU"));

  const PdfCheck check = check_pdf(out);
  EXPECT_EQ(check.qpdf_exit, 0) << check.qpdf_output;
  ASSERT_EQ(check.signatures.size(), 1u);
  EXPECT_EQ(check.signatures[0].validation, "Signature is Valid.") << check.pdfsig_output;
}

TEST(Dss, TargetsTheLastSignatureAndCarriesEarlierEntries) {
  const Bytes twice = signed_pdf(signed_pdf(make_pdf({})));
  DssMaterial first;
  first.certificates = {read_pki("leaf.der")};
  auto once = add_dss(twice, first);
  ASSERT_TRUE(once.ok()) << once.message();
  auto again = add_dss(*once, first);  // same certificate, same signature
  ASSERT_TRUE(again.ok()) << again.message();

  auto pdf = open_pdf(*again);
  auto fields = form_fields(*pdf);
  ASSERT_EQ(fields.size(), 2u);
  QPDFObjectHandle last_sig = fields[1].getKey("/V");
  ASSERT_GT(last_sig.getObjectID(), fields[0].getKey("/V").getObjectID());
  const std::string key = "/" + sha1_hex_upper(last_sig.getKey("/Contents").getStringValue());
  QPDFObjectHandle store = pdf->getRoot().getKey("/DSS");
  EXPECT_EQ(store.getKey("/Certs").getArrayNItems(), 2);  // no de-duplication
  QPDFObjectHandle vri = store.getKey("/VRI");
  ASSERT_EQ(vri.getKeys().size(), 1u);
  // The entry is the newer one: it lists the second call's stream.
  EXPECT_EQ(vri.getKey(key).getKey("/Cert").getArrayItem(0).getObjGen(),
            store.getKey("/Certs").getArrayItem(1).getObjGen());
}

TEST(Dss, UnsignedDocumentAndEmptyLists) {
  FixtureSpec spec;
  auto result = add_dss(make_pdf(spec), DssMaterial{});
  ASSERT_TRUE(result.ok()) << result.message();
  auto pdf = open_pdf(*result);
  QPDFObjectHandle store = pdf->getRoot().getKey("/DSS");
  EXPECT_EQ(store.unparseResolved(), "<< /Type /DSS >>");
  EXPECT_EQ(check_pdf(*result).qpdf_exit, 0);

  auto empty_signed = add_dss(signed_pdf(make_pdf({})), DssMaterial{});
  ASSERT_TRUE(empty_signed.ok());
  auto signed_doc = open_pdf(*empty_signed);
  QPDFObjectHandle vri = signed_doc->getRoot().getKey("/DSS").getKey("/VRI");
  ASSERT_EQ(vri.getKeys().size(), 1u);
  EXPECT_EQ(vri.getKey(*vri.getKeys().begin()).unparseResolved(), "<< /Type /VRI >>");

  EXPECT_EQ(add_dss(Bytes{'x'}, DssMaterial{}).message().rfind("load: ", 0), 0u);
}

}  // namespace
}  // namespace ovlix::test
