// External signing (prepare, CMS, embed), empty signature fields and signing
// an existing field.
#include <functional>

#include <gtest/gtest.h>
#include <qpdf/QPDFWriter.hh>

#include "all_validators.h"
#include "api_support.h"
#include "pdf_checks.h"
#include "pdf_fixture.h"
#include "test_support.h"

namespace ovlix::test {
namespace {

// Runs the external flow twice, with the same pades value passed to prepare and to the CMS step.
// Prepare returns the PDF with a reserved hole plus the bytes to sign, the CMS step signs those
// bytes alone, and embed puts the result into the hole. The middle part recomputes the bytes to
// sign from the file itself.
TEST(ExternalSigning, PrepareCmsEmbedGivesAValidSignature) {
  for (const char* pades : {"true", "false"}) {
    const PrepareCall prepared =
        call_prepare(make_pdf({.pages = 2}), std::string("{\"pades\":") + pades + ",\"page\":2}");
    ASSERT_TRUE(prepared.prepared.ok()) << prepared.prepared.text();
    const Bytes& pdf = prepared.prepared.out;

    // The bytes to sign are the file without the /Contents string.
    auto doc = open_pdf(pdf);
    QPDFObjectHandle sig = form_fields(*doc).back().getKey("/V");
    // /ByteRange holds two pairs of offset and length: [0 a b n]. The first part is the a bytes
    // from the start, so a is also where it ends; the second part is n bytes starting at offset b.
    QPDFObjectHandle range = sig.getKey("/ByteRange");
    const auto a = static_cast<size_t>(range.getArrayItem(1).getIntValue());
    const auto b = static_cast<size_t>(range.getArrayItem(2).getIntValue());
    EXPECT_EQ(range.getArrayItem(0).getIntValue(), 0);
    // The second part has to reach the end of the file. Bytes left after it would be covered by no
    // signature.
    EXPECT_EQ(static_cast<size_t>(range.getArrayItem(3).getIntValue()), pdf.size() - b);
    // The angle brackets belong to the hole: a is the offset of '<' itself, and b is one past '>'.
    EXPECT_EQ(pdf[a], '<');
    EXPECT_EQ(pdf[b - 1], '>');
    // Each reserved byte takes two hex digits, so 16384 bytes give 32768 digits, and the two
    // brackets bring the hole to 32770.
    EXPECT_EQ(b - a, 2 * 16384u + 2);  // default contents_size
    Bytes covered(pdf.begin(), pdf.begin() + static_cast<std::ptrdiff_t>(a));
    covered.insert(covered.end(), pdf.begin() + static_cast<std::ptrdiff_t>(b), pdf.end());
    EXPECT_EQ(prepared.to_be_signed, covered);

    const Call cms = call_cms(prepared.to_be_signed, signer_p12(),
                              std::string("{\"password\":\"test-pass\",\"pades\":") + pades + "}");
    ASSERT_TRUE(cms.ok()) << cms.text();
    const Call embedded = call_embed(pdf, cms.out);
    ASSERT_TRUE(embedded.ok()) << embedded.text();
    // Embedding fills the reserved digits in place. If the file grew or shrank, the offsets in
    // /ByteRange would no longer fit and the signature would break.
    EXPECT_EQ(embedded.out.size(), pdf.size());
    const PdfCheck check = check_pdf(embedded.out);
    EXPECT_EQ(check.qpdf_exit, 0) << check.qpdf_output;
    EXPECT_TRUE(last_signature_valid_and_total(check)) << check.pdfsig_output;
  }
}

// The first half checks how defaults and empty values end up in the signature dictionary; the
// second half checks what the C function does with its output parameters when it fails.
TEST(ExternalSigning, PrepareOptions) {
  // pades defaults to false, empty texts are written, no /Name unless given.
  const PrepareCall prepared =
      call_prepare(make_pdf({}), "{\"reason\":\"\",\"location\":\"\",\"contents_size\":0}");
  ASSERT_TRUE(prepared.prepared.ok()) << prepared.prepared.text();
  auto doc = open_pdf(prepared.prepared.out);
  QPDFObjectHandle sig = form_fields(*doc).back().getKey("/V");
  EXPECT_EQ(sig.getKey("/SubFilter").getName(), "/adbe.pkcs7.detached");
  EXPECT_FALSE(sig.hasKey("/M"));
  // The type is checked before the value so that an empty string that was written can be told from
  // a key that is absent.
  EXPECT_TRUE(sig.getKey("/Reason").isString());
  EXPECT_EQ(sig.getKey("/Reason").getStringValue(), "");
  EXPECT_FALSE(sig.hasKey("/Name"));
  EXPECT_EQ(sig.getKey("/Contents").getStringValue(), "");  // zero bytes reserved

  // On failure only the message comes back; the second buffer is untouched.
  const Bytes garbage = {'%', 'P', 'D', 'F'};
  uint8_t* out = nullptr;
  size_t out_len = 0;
  // A made-up non-null pointer and the length 77 act as markers: any write by the failing call,
  // even of null and zero, would show. The pointer is never read through or freed.
  uint8_t* tbs = reinterpret_cast<uint8_t*>(0x1234);
  size_t tbs_len = 77;
  EXPECT_EQ(ovlix_prepare(garbage.data(), garbage.size(), nullptr, &out, &out_len, &tbs, &tbs_len),
            OVLIX_ERROR);
  // rfind with position 0 can match only at the start, so this is a prefix test; the rest of the
  // message is left open. The text is built from out_len, not from a terminating zero.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), out_len).rfind("load PDF: ", 0), 0u);
  // The error message is a buffer like any other output and is released the same way, with its
  // length.
  ovlix_free(out, out_len);
  EXPECT_EQ(tbs, reinterpret_cast<uint8_t*>(0x1234));
  EXPECT_EQ(tbs_len, 77u);
}

// The PDF after `edit`, written whole by QPDF (for structures our own
// operations never make).
Bytes edited(const Bytes& pdf, const std::function<void(QPDF&)>& edit) {
  auto doc = open_pdf(pdf);
  edit(*doc);
  // This rewrites the whole file instead of appending an update, which would break a real
  // signature in the input. Its callers here pass only PDFs without real signatures.
  QPDFWriter writer(*doc);
  writer.setOutputMemory();
  // A fixed /ID keeps the fixture the same from run to run.
  writer.setStaticID(true);
  writer.write();
  auto buffer = writer.getBufferSharedPointer();
  // Copies the bytes out, because the writer's buffer lives only as long as the shared pointer.
  return Bytes(buffer->getBuffer(), buffer->getBuffer() + buffer->getSize());
}

// Adds a field given in PDF syntax to /AcroForm /Fields; returns it.
QPDFObjectHandle add_field(QPDF& pdf, const std::string& text) {
  // The field becomes an indirect object so that it has an object number of its own, which /Kids
  // and /Parent can refer to. The PDF must already have an /AcroForm with a /Fields array, so
  // callers start from a fixture with a form.
  QPDFObjectHandle field = pdf.makeIndirectObject(QPDFObjectHandle::parse(&pdf, text));
  pdf.getRoot().getKey("/AcroForm").getKey("/Fields").appendItem(field);
  return field;
}

// Gives `parent` a kid field given in PDF syntax; returns the kid.
QPDFObjectHandle add_kid(QPDF& pdf, QPDFObjectHandle parent, const std::string& text) {
  QPDFObjectHandle kid = pdf.makeIndirectObject(QPDFObjectHandle::parse(&pdf, text));
  // The link upwards is what lets a kid take over its parent's /FT and lets its full name be
  // built, as in "Form.Name".
  kid.replaceKey("/Parent", parent);
  // The first kid creates the array; later ones are appended to it.
  if (!parent.hasKey("/Kids")) parent.replaceKey("/Kids", QPDFObjectHandle::newArray());
  parent.getKey("/Kids").appendItem(kid);
  return kid;
}

// The form has no fields yet, which gives add_field an array to append to.
Bytes empty_form_pdf() { return make_pdf({.pages = 2, .form = FixtureSpec::Form::kIndirect}); }

// Each placement is a page number and a rectangle. Two of them turn the field into a parent with
// two kid widgets, one on page 1 and one on page 2.
const char kTwoPlacements[] = "{\"placements\":[[1,[10,10,200,80]],[2,[10,10,200,80]]]}";

// Goes through three shapes of a prepared field: no placements given makes one visible widget, an
// empty list makes one hidden widget, and two placements make a parent with two kids.
TEST(PrepareFields, EveryWidgetIsAFieldOfItsOwn) {
  struct Case {
    std::string opts;
    bool hidden;
    int kids;  // 0: the field is its own widget
  } cases[] = {
      {"{}", false, 0},
      {"{\"placements\":[]}", true, 0},
      {kTwoPlacements, false, 2},
  };
  for (const Case& c : cases) {
    const Call call = call_prepare_fields(make_pdf({.pages = 2}), c.opts);
    ASSERT_TRUE(call.ok()) << call.text();
    EXPECT_EQ(check_pdf(call.out).qpdf_exit, 0) << c.opts;
    auto doc = open_pdf(call.out);
    auto fields = form_fields(*doc);
    ASSERT_EQ(fields.size(), 1u);
    QPDFObjectHandle field = fields[0];
    EXPECT_EQ(field.getKey("/T").getUTF8Value(), "Ovlix_1");
    EXPECT_EQ(field.getKey("/FT").getName(), "/Sig");
    EXPECT_FALSE(field.hasKey("/V"));
    // Without kids the field and its widget are one dictionary, so the loop below checks the field
    // itself. With kids the list is replaced by them.
    std::vector<QPDFObjectHandle> widgets{field};
    if (c.kids > 0) {
      EXPECT_FALSE(field.hasKey("/Subtype")) << "a parent is no annotation";
      ASSERT_EQ(field.getKey("/Kids").getArrayNItems(), c.kids);
      widgets = field.getKey("/Kids").getArrayAsVector();
    } else {
      EXPECT_FALSE(field.hasKey("/Kids")) << c.opts;
    }
    for (size_t i = 0; i < widgets.size(); ++i) {
      QPDFObjectHandle widget = widgets[i];
      EXPECT_EQ(widget.getKey("/Subtype").getName(), "/Widget");
      // In the PDF annotation flags, 2 means hidden and 4 means print. A hidden widget has nothing
      // to draw, so it must have no /AP.
      EXPECT_EQ(widget.getKey("/F").getIntValue(), c.hidden ? 2 : 4);
      EXPECT_EQ(widget.hasKey("/AP"), !c.hidden);
      if (c.kids > 0) {
        // Kid names count from 1 while i counts from 0: the first kid is "1", and its full name is
        // "Ovlix_1.1".
        EXPECT_EQ(widget.getKey("/T").getUTF8Value(), std::to_string(i + 1));
        EXPECT_EQ(widget.getKey("/Parent").getObjGen(), field.getObjGen());
      }
      // Listed on its own page.
      QPDFObjectHandle annots = widget.getKey("/P").getKey("/Annots");
      ASSERT_TRUE(annots.isArray());
      // Index 0 fits both kids because they are placed on different pages, where each is the first
      // annotation.
      EXPECT_EQ(annots.getArrayItem(0).getObjGen(), widget.getObjGen());
    }
  }
  EXPECT_EQ(call_prepare_fields(make_pdf({}), "{\"page\":2}").text(), "page 2 not found");
  // 4294967297 is 2^32 + 1. Cut down to 32 bits it would become 1, a page that exists, so the call
  // would wrongly succeed.
  EXPECT_EQ(call_prepare_fields(make_pdf({}), "{\"page\":4294967297}").text(),
            "page 4294967297 not found");
  EXPECT_EQ(call_prepare_fields(make_pdf({.pages = 0}), "{\"placements\":[]}").text(),
            "the PDF has no pages");
}

TEST(PrepareFields, FieldsSignedOneAfterTheOtherAllStayValid) {
  // Signing a field changes only that field, so each later signing is a
  // change that the earlier signatures allow.
  struct Case {
    std::string first;       // placements of the first field
    bool add_second_later;   // the second field is added after the first signing
    // Two plain fields give 1 + 1 = 2, a field with two placements and a plain one give 2 + 1 = 3,
    // and two fields with two placements each give 4.
    size_t pdfsig_signatures;  // pdfsig lists each field that is a widget
  } cases[] = {
      {"{}", false, 2},
      {"{\"placements\":[]}", false, 2},
      {kTwoPlacements, false, 3},
      {kTwoPlacements, true, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first + (c.add_second_later ? " then a second field" : ""));
    const Call first = call_prepare_fields(make_pdf({.pages = 2}), c.first);
    ASSERT_TRUE(first.ok()) << first.text();
    Bytes pdf = first.out;
    const char* second_field = c.add_second_later ? kTwoPlacements : "{}";
    // Here both fields exist before the first signing. In the last case the second field is added
    // only afterwards, so the first signature must also survive a new field in the form.
    if (!c.add_second_later) pdf = call_prepare_fields(pdf, second_field).out;
    const Call signed_first = call_sign_field(pdf, signer_p12(), with_password("\"reason\":\"OK\""));
    ASSERT_TRUE(signed_first.ok()) << signed_first.text();
    pdf = signed_first.out;
    if (c.add_second_later) pdf = call_prepare_fields(pdf, second_field).out;
    // The second signing uses pades false, so the file ends up with both kinds of signature.
    const Call signed_both = call_sign_field(
        pdf, signer_p12(), with_password("\"field_name\":\"Ovlix_2\",\"pades\":false"));
    ASSERT_TRUE(signed_both.ok()) << signed_both.text();
    expect_all_validators_accept(signed_both.out, c.pdfsig_signatures);
    // Only the last signature is expected to cover the whole file; the update it came with lies
    // beyond what the earlier ones cover.
    EXPECT_TRUE(check_pdf(signed_both.out).signatures.back().total_document);
  }
}

// Signs one field with the defaults and one with pades false, then compares the dictionaries. The
// defaults here are the PAdES kind, unlike call_prepare, where pades is false unless given.
TEST(PrepareFields, SignatureDictionaryOfASignedField) {
  Bytes pdf = call_prepare_fields(make_pdf({}), "{}").out;
  pdf = call_prepare_fields(pdf, "{}").out;
  pdf = call_sign_field(pdf, signer_p12(), with_password("\"reason\":\"OK\"")).out;
  pdf = call_sign_field(pdf, signer_p12(), with_password("\"field_name\":\"Ovlix_2\",\"pades\":false")).out;
  auto doc = open_pdf(pdf);
  auto fields = form_fields(*doc);
  ASSERT_EQ(fields.size(), 2u);
  QPDFObjectHandle first_sig = fields[0].getKey("/V");
  EXPECT_EQ(first_sig.getKey("/SubFilter").getName(), "/ETSI.CAdES.detached");
  EXPECT_TRUE(first_sig.hasKey("/M"));
  // No name was passed in the options, so this one comes from the signer's certificate.
  EXPECT_EQ(first_sig.getKey("/Name").getUTF8Value(), "Ovlix Test Signer");
  EXPECT_EQ(first_sig.getKey("/Reason").getUTF8Value(), "OK");
  // getStringValue returns the decoded bytes, so 8192 here are 16384 hex digits in the file. That
  // is half of what prepare reserves by default.
  EXPECT_EQ(first_sig.getKey("/Contents").getStringValue().size(), 8192u);
  QPDFObjectHandle second_sig = fields[1].getKey("/V");
  EXPECT_EQ(second_sig.getKey("/SubFilter").getName(), "/adbe.pkcs7.detached");
  EXPECT_FALSE(second_sig.hasKey("/M"));
  EXPECT_FALSE(second_sig.hasKey("/Reference"));
}

TEST(SignField, AFieldPlacedSeveralTimesIsSignedInEachPlace) {
  const Bytes prepared = call_prepare_fields(make_pdf({.pages = 2}), kTwoPlacements).out;
  const Call whole = call_sign_field(prepared, signer_p12(), with_password());
  ASSERT_TRUE(whole.ok()) << whole.text();
  {
    auto doc = open_pdf(whole.out);
    QPDFObjectHandle parent = form_fields(*doc)[0];
    EXPECT_FALSE(parent.hasKey("/V")) << "the fields below it hold the signature";
    for (QPDFObjectHandle kid : parent.getKey("/Kids").getArrayAsVector()) {
      EXPECT_TRUE(kid.getKey("/V").isDictionary());
    }
  }
  const PdfCheck check = check_pdf(whole.out);
  ASSERT_EQ(check.signatures.size(), 2u) << check.pdfsig_output;
  // A full name joins the /T of the parent and of the kid with a dot: "Ovlix_1" and "1".
  EXPECT_EQ(check.signatures[0].field, "Ovlix_1.1");
  EXPECT_EQ(check.signatures[1].field, "Ovlix_1.2");

  // One place alone, by its full name; the whole field is then signed.
  const Call one = call_sign_field(prepared, signer_p12(), with_password("\"field_name\":\"Ovlix_1.2\""));
  ASSERT_TRUE(one.ok()) << one.text();
  const PdfCheck one_check = check_pdf(one.out);
  ASSERT_EQ(one_check.signatures.size(), 2u);
  EXPECT_FALSE(one_check.signatures[0].signed_field);
  EXPECT_EQ(one_check.signatures[1].validation, "Signature is Valid.");
  // Without a field name the call goes for the whole field again. One signed place is enough to
  // refuse it, even though Ovlix_1.1 is still free, and the message names the place that is
  // signed.
  EXPECT_EQ(call_sign_field(one.out, signer_p12(), with_password()).text(),
            "signature field 'Ovlix_1.2' is already signed");
}

TEST(SignField, FindsFieldsByDecodedOrRawName) {
  FixtureSpec spec;
  spec.form = FixtureSpec::Form::kIndirect;
  spec.field_names = {"Approval", "Zo\u00eb"};  // the second is stored as UTF-16BE
  const Bytes pdf = make_pdf(spec);
  for (const char* name : {"Approval", "Zo\u00eb"}) {
    const Call call = call_sign_field(pdf, signer_p12(), with_password(std::string("\"field_name\":\"") + name + "\""));
    ASSERT_TRUE(call.ok()) << name << ": " << call.text();
    const PdfCheck check = check_pdf(call.out);
    // The other field stays unsigned; the signed one covers the whole file.
    ASSERT_EQ(check.signatures.size(), 2u) << check.pdfsig_output;
    // Counting guards against a loop that meets no signed field and so checks nothing.
    int signed_fields = 0;
    for (const SignatureReport& report : check.signatures) {
      if (!report.signed_field) continue;
      ++signed_fields;
      EXPECT_EQ(report.field, name) << check.pdfsig_output;
      EXPECT_EQ(report.validation, "Signature is Valid.") << check.pdfsig_output;
      EXPECT_TRUE(report.total_document) << check.pdfsig_output;
    }
    EXPECT_EQ(signed_fields, 1) << check.pdfsig_output;
  }
  // A field whose /T holds raw UTF-8 bytes, as older writers left them.
  const Bytes raw_pdf = edited(make_pdf({.form = FixtureSpec::Form::kDirect}), [](QPDF& doc) {
    // The octal escapes are the bytes C3 A9, which is é in UTF-8. Without a byte order mark a PDF
    // reader decodes them as two characters, "Ã©", so the field can be found only by comparing the
    // raw bytes.
    add_field(doc, "<< /FT /Sig /T (Caf\303\251) >>");
  });
  const Call by_raw = call_sign_field(raw_pdf, signer_p12(), with_password("\"field_name\":\"Caf\u00e9\""));
  EXPECT_TRUE(by_raw.ok()) << by_raw.text();
}

TEST(SignField, Failures) {
  FixtureSpec with_form;
  with_form.form = FixtureSpec::Form::kIndirect;
  // Looked up below as "ovlix_1", which must not be found: field names are case-sensitive.
  with_form.field_names = {"Ovlix_1"};
  FixtureSpec empty_form;
  empty_form.form = FixtureSpec::Form::kIndirect;
  Bytes no_fields_key = make_pdf(empty_form);
  {
    // Drop /Fields from the form dictionary.
    std::string text(no_fields_key.begin(), no_fields_key.end());
    const size_t at = text.find("/Fields [");
    ASSERT_NE(at, std::string::npos);
    // Both strings are 9 bytes long, so no object moves and the offsets in the cross-reference
    // table stay right.
    text.replace(at, 9, "/Xields [");
    no_fields_key.assign(text.begin(), text.end());
  }
  const Bytes other_types = edited(empty_form_pdf(), [](QPDF& doc) {
    add_field(doc, "<< /FT /Tx /T (Name) >>");
    // The kid has no /FT of its own, and its /T equals that of the top-level field above. Only the
    // full names "Name" and "Form.Name" tell the two apart.
    add_kid(doc, add_field(doc, "<< /FT /Tx /T (Form) >>"), "<< /T (Name) >>");
    add_field(doc, "<< /T (Loose) >>");
  });
  const Bytes signed_once = call_sign(make_pdf({}), signer_p12(), with_password()).out;
  struct Case {
    Bytes pdf;
    std::string opts;
    std::string message;
  } cases[] = {
      {make_pdf({}), with_password(), "no AcroForm"},
      {no_fields_key, with_password(), "no Fields"},
      {make_pdf(with_form), with_password("\"field_name\":\"ovlix_1\""),
       "signature field 'ovlix_1' not found"},
      {Bytes{'x'}, with_password(), "load PDF: "},
      // Credentials are checked before the PDF is looked at.
      {Bytes{'x'}, "{\"password\":\"nope\"}", "pkcs12: "},
      {other_types, with_password("\"field_name\":\"Name\""),
       "field 'Name' is not a signature field (/FT /Tx)"},
      // The type a kid inherits from its parent.
      {other_types, with_password("\"field_name\":\"Form.Name\""),
       "field 'Form.Name' is not a signature field (/FT /Tx)"},
      {other_types, with_password("\"field_name\":\"Loose\""),
       "field 'Loose' is not a signature field (no /FT)"},
      {signed_once, with_password(), "signature field 'Ovlix_1' is already signed"},
  };
  for (const Case& c : cases) {
    const Call call = call_sign_field(c.pdf, signer_p12(), c.opts);
    EXPECT_EQ(call.status, OVLIX_ERROR) << c.message;
    // Compares only the start, since messages such as "load PDF: " go on with details that the
    // table does not fix.
    EXPECT_EQ(call.text().rfind(c.message, 0), 0u) << c.message << " -> " << call.text();
  }

  // A CMS larger than the field's fixed 8192-byte placeholder.
  Bytes pem = read_pki("key-then-certs.pem");
  const Bytes root = read_pki("root.pem");
  // Eight extra copies of the root certificate make the CMS outgrow the placeholder.
  for (int i = 0; i < 8; ++i) pem.insert(pem.end(), root.begin(), root.end());
  const Call too_big = call_sign_field(make_pdf(with_form), pem, "{}");
  EXPECT_EQ(too_big.status, OVLIX_ERROR);
  // The message counts hex digits: 8192 bytes are 16384 digits. The size before "bytes" depends on
  // the key and certificates, so it is not compared.
  EXPECT_NE(too_big.text().find("bytes too big for the 16384-hex container (raise contents_size)"),
            std::string::npos)
      << too_big.text();
}

// A field "Signer" holding a signature (only its structure: these checks
// read no signature) with `signature_keys` in its signature dictionary and
// `field_keys` on the field; unsigned fields "Approval" and "Group.1".
Bytes locking_fixture(const std::string& signature_keys, const std::string& field_keys) {
  return edited(empty_form_pdf(), [&](QPDF& doc) {
    // One byte of /Contents is enough for the field to count as signed;
    // OnlySignedCertificationsAndLocksCount shows that a certification without /Contents is
    // ignored.
    add_field(doc, "<< /FT /Sig /T (Signer) /V << /Type /Sig /Contents <00> " + signature_keys + " >> " +
                       field_keys + " >>");
    add_field(doc, "<< /FT /Sig /T (Approval) >>");
    add_kid(doc, add_field(doc, "<< /FT /Sig /T (Group) >>"), "<< /T (1) >>");
  });
}

// Builds the /Reference entry by which a signature states the fields it locks. `scope` is pasted
// in as PDF syntax and holds /Action and, except for /All, a /Fields array.
std::string field_mdp(const std::string& scope) {
  return "/Reference [ << /Type /SigRef /TransformMethod /FieldMDP /TransformParams << /Type "
         "/TransformParams /V /1.2 " + scope + " >> >> ]";
}

// /Include locks the fields listed and /Exclude locks all but those listed. With (Other) in the
// list, "Approval" is therefore free under /Include and locked under /Exclude.
TEST(ChangePermissions, LockedFieldsAreNotSigned) {
  struct Case {
    std::string signature_keys;
    std::string field_keys;
    std::string field;
    bool locked;
  } cases[] = {
      {field_mdp("/Action /All"), "", "Approval", true},
      {field_mdp("/Action /Include /Fields [ (Approval) ]"), "", "Approval", true},
      {field_mdp("/Action /Include /Fields [ (Other) ]"), "", "Approval", false},
      {field_mdp("/Action /Exclude /Fields [ (Other) ]"), "", "Approval", true},
      {field_mdp("/Action /Exclude /Fields [ (Approval) ]"), "", "Approval", false},
      // Naming a parent locks the fields below it.
      {field_mdp("/Action /Include /Fields [ (Group) ]"), "", "Group.1", true},
      {field_mdp("/Action /Include /Fields [ (Group.1) ]"), "", "Group.1", true},
      // The signed field's lock dictionary counts as well.
      {"", "/Lock << /Type /SigFieldLock /Action /Include /Fields [ (Approval) ] >>", "Approval", true},
  };
  for (const Case& c : cases) {
    const Call call = call_sign_field(locking_fixture(c.signature_keys, c.field_keys), signer_p12(),
                                      with_password("\"field_name\":\"" + c.field + "\""));
    if (c.locked) {
      EXPECT_EQ(call.text(), "field '" + c.field + "' is locked by the signature in field 'Signer'")
          << c.signature_keys << c.field_keys;
    } else {
      EXPECT_TRUE(call.ok()) << c.signature_keys << ": " << call.text();
    }
  }
  // A lock of a field not yet signed holds nothing yet.
  const Bytes unsigned_lock = edited(empty_form_pdf(), [](QPDF& doc) {
    add_field(doc, "<< /FT /Sig /T (Later) /Lock << /Type /SigFieldLock /Action /All >> >>");
    add_field(doc, "<< /FT /Sig /T (Approval) >>");
  });
  EXPECT_TRUE(call_sign_field(unsigned_lock, signer_p12(), with_password("\"field_name\":\"Approval\"")).ok());
}

TEST(ChangePermissions, FieldLocksOfRealSignatures) {
  const Bytes prepared = call_prepare_fields(make_pdf({}), "{\"field_name\":\"Approval\"}").out;
  // call_sign makes a field of its own for this signature. The prepared field is called
  // "Approval", so the new one gets the name "Ovlix_1", which the message below reports.
  const Call locking = call_sign(prepared, signer_p12(), with_password("\"lock_fields\":[\"Approval\"]"));
  ASSERT_TRUE(locking.ok()) << locking.text();
  EXPECT_EQ(call_sign_field(locking.out, signer_p12(), with_password("\"field_name\":\"Approval\"")).text(),
            "field 'Approval' is locked by the signature in field 'Ovlix_1'");

  // Starts again from the prepared file, so the lock on "Approval" from the first half plays no
  // part.
  const Call other = call_sign(prepared, signer_p12(), with_password("\"lock_fields\":[\"Other\"]"));
  ASSERT_TRUE(other.ok()) << other.text();
  const Call approved = call_sign_field(other.out, signer_p12(), with_password("\"field_name\":\"Approval\""));
  ASSERT_TRUE(approved.ok()) << approved.text();
  expect_all_validators_accept(approved.out, 2);
}

TEST(ChangePermissions, CertifiedWithNoChangesAllowed) {
  const Bytes prepared = call_prepare_fields(make_pdf({}), "{\"field_name\":\"Approval\"}").out;
  const Call certified = call_sign(prepared, signer_p12(), with_password("\"certify\":1"));
  ASSERT_TRUE(certified.ok()) << certified.text();
  // Signing, preparing, adding fields and signing an existing field must all refuse with this same
  // text.
  const std::string refused = "the document is certified with no changes allowed (DocMDP permission 1)";
  EXPECT_EQ(call_sign(certified.out, signer_p12(), with_password()).text(), refused);
  EXPECT_EQ(call_prepare(certified.out, "{}").prepared.text(), refused);
  EXPECT_EQ(call_prepare_fields(certified.out, "{}").text(), refused);
  EXPECT_EQ(call_sign_field(certified.out, signer_p12(), with_password("\"field_name\":\"Approval\"")).text(),
            refused);
  expect_all_validators_accept(certified.out, 1);

  // Permission 2 allows signing the field.
  const Bytes form_filling = call_sign(prepared, signer_p12(), with_password("\"certify\":2")).out;
  const Call approved = call_sign_field(form_filling, signer_p12(), with_password("\"field_name\":\"Approval\""));
  ASSERT_TRUE(approved.ok()) << approved.text();
  expect_all_validators_accept(approved.out, 2);
}

// The first two cases differ only in /Contents: the same certification is ignored without it and
// enforced with it. The third puts the permission into a field's /Lock instead.
TEST(ChangePermissions, OnlySignedCertificationsAndLocksCount) {
  const std::string no_changes =
      "/Reference [ << /Type /SigRef /TransformMethod /DocMDP /TransformParams << /P 1 >> >> ]";
  struct Case {
    std::function<void(QPDF&)> edit;
    std::string message;  // empty: signing goes ahead
  } cases[] = {
      // A certification whose signature dictionary has no /Contents.
      {[&](QPDF& doc) {
         doc.getRoot().replaceKey("/Perms", QPDFObjectHandle::parse(
                                                "<< /DocMDP << /Type /Sig " + no_changes + " >> >>"));
       },
       ""},
      {[&](QPDF& doc) {
         doc.getRoot().replaceKey(
             "/Perms", QPDFObjectHandle::parse("<< /DocMDP << /Type /Sig /Contents <00> " + no_changes + " >> >>"));
       },
       "the document is certified with no changes allowed (DocMDP permission 1)"},
      // A signed field whose lock allows no changes.
      {[](QPDF& doc) {
         // /P 1 goes further than the locks in LockedFieldsAreNotSigned: it forbids any change to
         // the document, not just changes to the fields named.
         add_field(doc, "<< /FT /Sig /T (Signer) /V << /Type /Sig /Contents <00> >> "
                        "/Lock << /Type /SigFieldLock /Action /All /P 1 >> >>");
       },
       "the signature in field 'Signer' allows no changes (/Lock permission 1)"},
  };
  for (const Case& c : cases) {
    // call_sign adds a new field instead of filling one that exists, so a refusal here comes from
    // the document's permissions and not from a lock on the field to be signed.
    const Call call = call_sign(edited(empty_form_pdf(), c.edit), signer_p12(), with_password());
    if (c.message.empty()) {
      EXPECT_TRUE(call.ok()) << call.text();
    } else {
      EXPECT_EQ(call.text(), c.message);
    }
  }
}

}  // namespace
}  // namespace ovlix::test
