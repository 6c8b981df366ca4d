// One-shot signing through ovlix_sign_pfx: the structures written, read back
// with QPDF, and the signatures as poppler's pdfsig sees them.
#include <gtest/gtest.h>

#include <qpdf/QPDFObjectHandle.hh>

#include "all_validators.h"
#include "api_support.h"
#include "pdf_checks.h"
#include "pdf_fixture.h"
#include "test_support.h"

namespace ovlix::test {
namespace {

// A failure is recorded but does not stop the caller, because ASSERT cannot be used in a function
// that returns a value. The caller then goes on with whatever the call returned, and the options
// in the message tell which case it was.
Bytes signed_or_fail(const Bytes& pdf, const std::string& opts) {
  const Call call = call_sign(pdf, signer_p12(), opts);
  EXPECT_TRUE(call.ok()) << opts << ": " << call.text();
  return call.out;
}

// Relies on signing appending its field to the end of the form's list, and on the list not being
// empty. The handle belongs to the document, so the QPDF object must outlive it.
QPDFObjectHandle last_field(QPDF& pdf) { return form_fields(pdf).back(); }

// Works on the raw object text because QPDF hands out dictionary keys sorted, which hides the
// order in which they were written.
std::vector<std::string> keys_in_order(const std::string& object_text) {
  // Top-level keys of "N 0 obj\n<< /A ... >>" in written order.
  std::vector<std::string> keys;
  // Dictionaries and arrays both raise the depth, and only names at depth 1 are keys of the outer
  // dictionary. In /Prop_Build << /App ... >> the first name is kept, while /App stands at depth 2
  // and is passed over.
  int depth = 0;
  for (size_t i = 0; i + 1 < object_text.size(); ++i) {
    if (object_text.compare(i, 2, "<<") == 0) { ++depth; ++i; continue; }
    if (object_text.compare(i, 2, ">>") == 0) { --depth; ++i; continue; }
    if (object_text[i] == '[' ) { ++depth; continue; }
    if (object_text[i] == ']') { --depth; continue; }
    if (object_text[i] == '(') {  // skip strings
      // A backslash takes the next character with it, so in (a\)b) the escaped parenthesis does
      // not end the string. Names and brackets inside strings are thereby never counted.
      for (++i; i < object_text.size() && object_text[i] != ')'; ++i) if (object_text[i] == '\\') ++i;
      continue;
    }
    if (depth == 1 && object_text[i] == '/' ) {
      size_t end = object_text.find_first_of(" /[<(\n", i + 1);
      keys.push_back(object_text.substr(i, end - i));
      // skip the value when it is a name
      if (end < object_text.size() && object_text[end] == ' ' && object_text[end + 1] == '/') {
        // In "<< /Type /Sig /M (x) >>" the key /Type ends at index 8 and a slash follows, so the
        // search starts at 10 and finds the space at 13. Without this step /Sig would be listed as
        // a key.
        size_t value_end = object_text.find_first_of(" [<(\n>", end + 2);
        // One less than the delimiter, because the loop's own increment then lands on it.
        i = value_end - 1;
      } else {
        // Stopping just before the delimiter lets the next round see it, so that a bracket or <<
        // directly after the key still changes the depth.
        i = end - 1;
      }
    }
  }
  return keys;
}

TEST(SignPfx, DefaultsGiveAValidPadesSignatureOnPageOne) {
  const Bytes input = make_pdf({});
  const Bytes out = signed_or_fail(input, with_password());
  ASSERT_FALSE(out.empty());
  // An incremental update: the input bytes come first, unchanged.
  ASSERT_GT(out.size(), input.size());
  EXPECT_TRUE(std::equal(input.begin(), input.end(), out.begin()));

  const PdfCheck check = check_pdf(out);
  EXPECT_EQ(check.qpdf_exit, 0) << check.qpdf_output;
  // Must stop the test on a wrong count, as the checks below index the first signature.
  ASSERT_EQ(check.signatures.size(), 1u) << check.pdfsig_output;
  EXPECT_TRUE(last_signature_valid_and_total(check)) << check.pdfsig_output;
  EXPECT_EQ(check.signatures[0].sub_filter, "ETSI.CAdES.detached");
  EXPECT_EQ(check.signatures[0].field, "Ovlix_1");

  auto pdf = open_pdf(out);
  QPDFObjectHandle field = last_field(*pdf);
  EXPECT_EQ(field.getKey("/T").getUTF8Value(), "Ovlix_1");
  EXPECT_EQ(field.getKey("/Rect").unparse(), "[ 300 55 575 175 ]");
  // 4 is the Print flag alone: the widget is visible and appears on paper.
  EXPECT_EQ(field.getKey("/F").getIntValue(), 4);
  EXPECT_TRUE(field.getKey("/AP").getKey("/N").isStream());
  // Handles are compared by object number and generation, which shows that /P refers to the page
  // object itself and not to an equal copy.
  EXPECT_EQ(field.getKey("/P").getObjGen(), QPDFObjectHandle(pdf->getAllPages()[0]).getObjGen());
  QPDFObjectHandle sig = field.getKey("/V");
  EXPECT_EQ(sig.getKey("/Name").getUTF8Value(), "Ovlix Test Signer");
  EXPECT_TRUE(sig.getKey("/M").isString());
  EXPECT_EQ(sig.getKey("/Prop_Build").getKey("/App").getKey("/Name").getStringValue(), "Ovlix 1.0.5");
  // A placeholder of at least 8192 bytes.
  EXPECT_GE(sig.getKey("/Contents").getStringValue().size(), 8192u);
  // 3 joins the two flag bits: 1 says that the document holds signatures, 2 that it may only be
  // extended by appending.
  EXPECT_EQ(pdf->getRoot().getKey("/AcroForm").getKey("/SigFlags").getIntValue(), 3);

  // New objects follow the input's highest number, in creation order: the
  // signature dictionary, the appearance, the field, the information
  // dictionary (the fixture has one, so none is created).
  auto original = open_pdf(input);
  // With a highest number of 10 in the input, the signature dictionary must be object 11. The
  // appearance and the field are only required to follow in that order, so gaps between them would
  // pass.
  int highest = 0;
  for (const auto& [og, entry] : original->getXRefTable()) highest = std::max(highest, og.getObj());
  EXPECT_EQ(sig.getObjectID(), highest + 1);
  EXPECT_GT(field.getKey("/AP").getKey("/N").getObjectID(), sig.getObjectID());
  EXPECT_GT(field.getObjectID(), field.getKey("/AP").getKey("/N").getObjectID());

  const std::vector<std::string> expected_keys = {"/Type", "/Filter", "/Prop_Build", "/SubFilter",
                                                  "/ByteRange", "/Contents", "/M", "/Name"};
  // The whole list is compared, so an extra key fails as well as a changed order. Entries such as
  // /Reason are absent because the options do not give them.
  EXPECT_EQ(keys_in_order(object_text(out, sig.getObjectID())), expected_keys);
}

TEST(SignPfx, LayoutsFollowPlacementsAndMode) {
  const Bytes input = make_pdf({.pages = 3});
  // The entries at index 2 and 3 are signed again below to look at their structure, so new cases
  // belong at the end of the table. Three placements make one field with three widgets by default,
  // while mode "each" makes a field for every placement.
  struct Case {
    std::string opts;
    size_t fields;         // top-level fields added
    size_t widgets;        // widget annotations added over all pages
    std::string first_name;
  } cases[] = {
      {with_password("\"placements\":[]"), 1, 1, "Ovlix_1"},
      {with_password("\"page\":2,\"rect\":[10,20,110,70]"), 1, 1, "Ovlix_1"},
      {with_password("\"placements\":[[1,[0,0,50,50]],[2,[0,0,50,50]],[3,[1,2,3,4]]]"), 1, 3, "Ovlix_1"},
      {with_password("\"mode\":\"each\",\"placements\":[[1,[0,0,50,50]],[3,[0,0,50,50]]]"), 2, 2, "Ovlix_1_1"},
  };
  for (const Case& c : cases) {
    const Bytes out = signed_or_fail(input, c.opts);
    const PdfCheck check = check_pdf(out);
    EXPECT_TRUE(last_signature_valid_and_total(check)) << c.opts << "\n" << check.pdfsig_output;
    auto pdf = open_pdf(out);
    auto fields = form_fields(*pdf);
    ASSERT_EQ(fields.size(), c.fields) << c.opts;
    EXPECT_EQ(fields[0].getKey("/T").getUTF8Value(), c.first_name);
    // Counts the entries of every /Annots array, which equals the number of widgets added only
    // while the default fixture has no annotations of its own.
    size_t widgets = 0;
    for (QPDFObjectHandle page : pdf->getAllPages()) {
      if (page.getKey("/Annots").isArray()) widgets += page.getKey("/Annots").getArrayNItems();
    }
    EXPECT_EQ(widgets, c.widgets) << c.opts;
  }

  // Invisible: hidden, no appearance, on page 1.
  auto invisible = open_pdf(signed_or_fail(input, with_password("\"placements\":[]")));
  QPDFObjectHandle hidden = form_fields(*invisible)[0];
  EXPECT_EQ(hidden.getKey("/Rect").unparse(), "[ 0 0 0 0 ]");
  // 2 is the Hidden flag, so viewers neither show nor print the widget. The Print flag of a
  // visible signature is not set with it.
  EXPECT_EQ(hidden.getKey("/F").getIntValue(), 2);
  EXPECT_FALSE(hidden.hasKey("/AP"));

  // Parent with kids: the kids share one appearance and point at the parent.
  auto parent_pdf = open_pdf(signed_or_fail(input, cases[2].opts));
  QPDFObjectHandle parent = form_fields(*parent_pdf)[0];
  EXPECT_EQ(parent.getKey("/Type").getName(), "/Annot");
  // Without /Subtype the parent is no widget itself; the three kids are what the pages show.
  EXPECT_FALSE(parent.hasKey("/Subtype"));
  ASSERT_EQ(parent.getKey("/Kids").getArrayNItems(), 3);
  QPDFObjectHandle kid0 = parent.getKey("/Kids").getArrayItem(0);
  QPDFObjectHandle kid2 = parent.getKey("/Kids").getArrayItem(2);
  EXPECT_EQ(kid0.getKey("/AP").getKey("/N").getObjGen(), kid2.getKey("/AP").getKey("/N").getObjGen());
  EXPECT_EQ(kid0.getKey("/Parent").getObjGen(), parent.getObjGen());
  EXPECT_EQ(kid2.getKey("/Rect").unparse(), "[ 1 2 3 4 ]");

  // Field per placement: both fields share one signature dictionary.
  auto each = open_pdf(signed_or_fail(input, cases[3].opts));
  auto each_fields = form_fields(*each);
  // The first number belongs to the signing and the second to the placement within it, so the
  // second placement of the first signing is Ovlix_1_2.
  EXPECT_EQ(each_fields[1].getKey("/T").getUTF8Value(), "Ovlix_1_2");
  EXPECT_EQ(each_fields[0].getKey("/V").getObjGen(), each_fields[1].getKey("/V").getObjGen());
}

// Each round signs the output of the round before. Because every signing appends, the bytes
// covered by the earlier signatures stay as they were and must still validate.
TEST(SignPfx, SigningAgainKeepsEarlierSignaturesAndNumbersTheField) {
  Bytes pdf = make_pdf({.pages = 2});
  for (int round = 1; round <= 3; ++round) {
    // The rounds use pages 2, 1 and 2, so the third adds its widget to a page that already has one
    // from the first.
    pdf = signed_or_fail(pdf, with_password("\"page\":" + std::to_string(round % 2 + 1)));
    const PdfCheck check = check_pdf(pdf);
    EXPECT_EQ(check.qpdf_exit, 0) << check.qpdf_output;
    ASSERT_EQ(check.signatures.size(), static_cast<size_t>(round));
    for (const SignatureReport& s : check.signatures) {
      EXPECT_EQ(s.validation, "Signature is Valid.") << check.pdfsig_output;
    }
    EXPECT_TRUE(check.signatures.back().total_document);
    EXPECT_EQ(check.signatures.back().field, "Ovlix_" + std::to_string(round));
  }
}

// The cases pin how the number is chosen. An existing Ovlix_1_2 or plain Ovlix_1 rules out number
// 1 for the whole group, so both new fields move to 2 instead of sharing out what is left. A
// single field only needs its exact name to be free: with Ovlix_1_1 present it still becomes
// Ovlix_1.
TEST(SignPfx, NamesMadeForEachPlacementAreNeverTaken) {
  const std::string each = with_password("\"mode\":\"each\",\"placements\":[[1,[0,0,50,50]],[2,[0,0,50,50]]]");
  struct Case {
    std::vector<std::string> existing;
    std::vector<std::string> options;  // one signing each
    std::vector<std::string> added;    // names of the new fields, in order
  } cases[] = {
      {{}, {each, each}, {"Ovlix_1_1", "Ovlix_1_2", "Ovlix_2_1", "Ovlix_2_2"}},
      {{"Ovlix_1_2"}, {each}, {"Ovlix_2_1", "Ovlix_2_2"}},
      {{"Ovlix_1"}, {each}, {"Ovlix_2_1", "Ovlix_2_2"}},
      {{"Ovlix_1_1"}, {with_password()}, {"Ovlix_1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.existing.empty() ? "no fields" : c.existing[0]);
    FixtureSpec spec{.pages = 2};
    // The fixture gets a form only when there are names to put in it, so the first case also
    // covers a document in which signing has to create the form.
    if (!c.existing.empty()) spec.form = FixtureSpec::Form::kIndirect;
    spec.field_names = c.existing;
    Bytes pdf = make_pdf(spec);
    for (const std::string& opts : c.options) pdf = signed_or_fail(pdf, opts);
    auto doc = open_pdf(pdf);
    std::vector<std::string> added;
    for (QPDFObjectHandle field : form_fields(*doc)) added.push_back(field.getKey("/T").getUTF8Value());
    // Existing fields come first in the list, so cutting off as many entries as the fixture had
    // leaves the new names in the order in which they were added.
    added.erase(added.begin(), added.begin() + static_cast<std::ptrdiff_t>(c.existing.size()));
    EXPECT_EQ(added, c.added);
  }
  // Unique names keep every signature acceptable to pyHanko, which refuses
  // a form with two fields of one name.
  Bytes twice = signed_or_fail(signed_or_fail(make_pdf({.pages = 2}), each), each);
  // Two signings with two placements each leave four signature fields, although each pair shares
  // one signature dictionary.
  expect_all_validators_accept(twice, 4);
}

// Level 2 permits form filling and further signatures, so the approval added afterwards must leave
// the certification valid.
TEST(SignPfx, CertificationThenApproval) {
  const Bytes certified = signed_or_fail(make_pdf({}), with_password("\"certify\":2"));
  auto pdf = open_pdf(certified);
  QPDFObjectHandle sig = last_field(*pdf).getKey("/V");
  QPDFObjectHandle reference = sig.getKey("/Reference");
  ASSERT_EQ(reference.getArrayNItems(), 1);
  EXPECT_EQ(reference.getArrayItem(0).getKey("/TransformMethod").getName(), "/DocMDP");
  // QPDF prints dictionary keys sorted, so this text does not depend on the order in the file.
  EXPECT_EQ(reference.getArrayItem(0).getKey("/TransformParams").unparse(),
            "<< /P 2 /Type /TransformParams /V /1.2 >>");
  // The catalog must point at the very dictionary that the field holds; this entry is what marks
  // the signature as the certifying one.
  EXPECT_EQ(pdf->getRoot().getKey("/Perms").getKey("/DocMDP").getObjGen(), sig.getObjGen());

  const Bytes approved = signed_or_fail(certified, with_password());
  const PdfCheck check = check_pdf(approved);
  ASSERT_EQ(check.signatures.size(), 2u);
  EXPECT_EQ(check.signatures[0].validation, "Signature is Valid.") << check.pdfsig_output;
  EXPECT_EQ(check.signatures[1].validation, "Signature is Valid.");

  // Two numbers outside 1 to 3, a real number and a string. None of them is an error: signing
  // succeeds and gives an ordinary approval signature, with neither /Reference nor /Perms.
  for (const char* not_certifying : {"4", "-1", "2.0", "\"2\""}) {
    auto approval = open_pdf(signed_or_fail(make_pdf({}), with_password(std::string("\"certify\":") + not_certifying)));
    EXPECT_FALSE(last_field(*approval).getKey("/V").hasKey("/Reference")) << not_certifying;
    EXPECT_FALSE(approval->getRoot().hasKey("/Perms")) << not_certifying;
  }
}

// A "*" anywhere in the list locks all fields and drops the other names, as in the third case.
// Otherwise the strings are kept in order and entries of another type, such as the 7, are left
// out.
TEST(SignPfx, FieldLocks) {
  struct Case {
    std::string opts;
    std::string transform;  // FieldMDP /TransformParams as QPDF prints it
    std::string lock;
    int references;
  } cases[] = {
      {"\"lock_fields\":[\"*\"]", "<< /Action /All /Type /TransformParams /V /1.2 >>",
       "<< /Action /All /Type /SigFieldLock >>", 1},
      {"\"lock_fields\":[\"a\",7,\"b\"]",
       "<< /Action /Include /Fields [ (a) (b) ] /Type /TransformParams /V /1.2 >>",
       "<< /Action /Include /Fields [ (a) (b) ] /Type /SigFieldLock >>", 1},
      {"\"certify\":1,\"lock_fields\":[\"a\",\"*\"]",
       "<< /Action /All /Type /TransformParams /V /1.2 >>",
       "<< /Action /All /Type /SigFieldLock >>", 2},
  };
  for (const Case& c : cases) {
    auto pdf = open_pdf(signed_or_fail(make_pdf({}), with_password(c.opts)));
    QPDFObjectHandle field = last_field(*pdf);
    QPDFObjectHandle refs = field.getKey("/V").getKey("/Reference");
    ASSERT_EQ(refs.getArrayNItems(), c.references) << c.opts;
    // The field lock is the last reference. With certification there are two, and DocMDP comes
    // before it at index 0.
    QPDFObjectHandle fieldmdp = refs.getArrayItem(c.references - 1);
    EXPECT_EQ(fieldmdp.getKey("/TransformMethod").getName(), "/FieldMDP");
    EXPECT_EQ(fieldmdp.getKey("/TransformParams").unparse(), c.transform) << c.opts;
    EXPECT_EQ(fieldmdp.getKey("/Data").getObjGen(), pdf->getRoot().getObjGen());
    // /Lock repeats the action and names of the transform parameters under its own type, but
    // carries no /V.
    EXPECT_EQ(field.getKey("/Lock").unparse(), c.lock) << c.opts;
    if (c.references == 2) {
      EXPECT_EQ(refs.getArrayItem(0).getKey("/TransformMethod").getName(), "/DocMDP");
    }
  }
}

// Without PAdES the dictionary has /M only when a signing time is given; with it, /M is present
// even when the options name no time.
TEST(SignPfx, SignatureDictionaryTexts) {
  struct Case {
    std::string opts;
    bool has_time;
    std::string sub_filter;
  } cases[] = {
      {with_password(), true, "/ETSI.CAdES.detached"},
      {with_password("\"pades\":false"), false, "/adbe.pkcs7.detached"},
      {with_password("\"pades\":false,\"signing_time\":\"D:20200101120000Z\""), true, "/adbe.pkcs7.detached"},
      {with_password("\"pades\":\"no\""), true, "/ETSI.CAdES.detached"},  // wrong type: default
  };
  for (const Case& c : cases) {
    const Bytes out = signed_or_fail(make_pdf({}), c.opts);
    auto pdf = open_pdf(out);
    QPDFObjectHandle sig = last_field(*pdf).getKey("/V");
    EXPECT_EQ(sig.getKey("/SubFilter").getName(), c.sub_filter) << c.opts;
    EXPECT_EQ(sig.hasKey("/M"), c.has_time) << c.opts;
    EXPECT_TRUE(last_signature_valid_and_total(check_pdf(out))) << c.opts;
  }
  auto given = open_pdf(signed_or_fail(make_pdf({}), with_password("\"signing_time\":\"D:20200101120000Z\"")));
  EXPECT_EQ(last_field(*given).getKey("/V").getKey("/M").getStringValue(), "D:20200101120000Z");

  // Non-ASCII texts are UTF-16BE text strings; ASCII stays literal.
  const Bytes out = signed_or_fail(
      make_pdf({}), with_password("\"reason\":\"Zu\u00f6 approval\",\"location\":\"Berlin\","
                                  "\"signer_name\":\"\u0141ukasz\""));
  auto pdf = open_pdf(out);
  QPDFObjectHandle sig = last_field(*pdf).getKey("/V");
  // The raw bytes are checked first, then the decoded text. The 12 characters take 26 bytes: two
  // for the byte order mark and two for each character.
  EXPECT_EQ(sig.getKey("/Reason").getStringValue(), utf16be_with_bom("Zu\u00f6 approval"));
  EXPECT_EQ(sig.getKey("/Reason").getUTF8Value(), "Zu\u00f6 approval");
  EXPECT_EQ(sig.getKey("/Name").getUTF8Value(), "\u0141ukasz");
  EXPECT_EQ(sig.getKey("/Location").getStringValue(), "Berlin");
  // getStringValue would return the same for a hexadecimal string, so the literal form has to be
  // looked up in the file's own text.
  EXPECT_NE(object_text(out, sig.getObjectID()).find("/Location (Berlin)"), std::string::npos);
}

TEST(SignPfx, SigningTimeMustBeAPdfDate) {
  // Refused while the options are read, before the credentials.
  const Call refused =
      call_sign(make_pdf({}), signer_p12(), R"({"password":"wrong","signing_time":"yesterday"})");
  // The request has two faults, a bad date and a wrong password; getting the message about the
  // date shows which is looked at first.
  EXPECT_EQ(refused.status, OVLIX_ERROR);
  EXPECT_EQ(refused.text(),
            "signing_time: 'yesterday' is not a PDF date (use D:YYYYMMDDHHmmSSOHH'mm', every field after the "
            "year optional)");

  // A date with an offset is written as given and read the same by others.
  for (const char* pades : {"true", "false"}) {
    const std::string members =
        std::string("\"pades\":") + pades + ",\"signing_time\":\"D:20240229235959+05'30'\"";
    const Bytes out = signed_or_fail(make_pdf({}), with_password(members));
    auto pdf = open_pdf(out);
    // The raw value must keep the offset as it was given, not converted to UTC.
    EXPECT_EQ(last_field(*pdf).getKey("/V").getKey("/M").getStringValue(), "D:20240229235959+05'30'");
    const PdfCheck check = check_pdf(out);
    EXPECT_TRUE(last_signature_valid_and_total(check)) << check.pdfsig_output;
    // 23:59:59 at +05:30 is 18:29:59 UTC, still on 29 February. Only the date is compared, not the
    // time of day.
    EXPECT_NE(check.pdfsig_output.find("Signing Time: Feb 29 2024"), std::string::npos)
        << check.pdfsig_output;
    PyhankoOptions trust;
    // The test root is in no system store, so pyHanko has to be told to trust it.
    trust.trust_pem_path = pki_path("root.pem");
    const PyhankoCheck pyhanko = pyhanko_check(out, trust);
    // GTEST_SKIP leaves the test body at once, so it stands after the checks that can do without
    // pyHanko.
    if (pyhanko.skipped) GTEST_SKIP() << pyhanko.output;
    EXPECT_TRUE(pyhanko.passed()) << pyhanko.output;
  }
}

// The fixture keeps the field list and the page's annotations in objects of their own, where
// signing must add to the array without moving it into its owner. It also has XMP metadata but no
// information dictionary.
TEST(SignPfx, FormInfoAndMetadataAreUpdatedWithoutLosingEntries) {
  FixtureSpec spec;
  spec.form = FixtureSpec::Form::kIndirect;
  spec.fields_indirect = true;
  spec.field_names = {"Existing", "Ovlix_1"};
  spec.annots_indirect = true;
  spec.info = false;
  spec.xmp = true;
  const Bytes out = signed_or_fail(make_pdf(spec), with_password("\"certify\":1"));
  EXPECT_TRUE(last_signature_valid_and_total(check_pdf(out)));

  auto pdf = open_pdf(out);
  auto fields = form_fields(*pdf);
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_EQ(fields[0].getKey("/T").getUTF8Value(), "Existing");
  EXPECT_EQ(fields[2].getKey("/T").getUTF8Value(), "Ovlix_2");  // Ovlix_1 is taken
  EXPECT_TRUE(pdf->getRoot().getKey("/AcroForm").getKey("/Fields").isIndirect());

  QPDFObjectHandle first_page = pdf->getAllPages()[0];
  QPDFObjectHandle annots = first_page.getKey("/Annots");
  EXPECT_TRUE(annots.isIndirect());
  // The page's link stays first and the new widget follows it.
  ASSERT_EQ(annots.getArrayNItems(), 2);
  EXPECT_EQ(annots.getArrayItem(0).getKey("/Subtype").getName(), "/Link");

  // No /Info before: a new one holding only /Producer.
  QPDFObjectHandle info = pdf->getTrailer().getKey("/Info");
  ASSERT_TRUE(info.isDictionary());
  EXPECT_EQ(info.getKeys().size(), 1u);
  EXPECT_EQ(info.getKey("/Producer").getUTF8Value(),
            "Ovlix 1.0.5; PDF signatures \u00a9 2026 Ovlix developers");

  auto xmp = pdf->getRoot().getKey("/Metadata").getStreamData();
  // The buffer has no terminating NUL, so its size must be passed along.
  const std::string xmp_text(reinterpret_cast<const char*>(xmp->getBuffer()), xmp->getSize());
  EXPECT_NE(xmp_text.find("<pdf:Producer>Ovlix 1.0.5; PDF signatures \u00a9 2026 Ovlix developers</pdf:Producer>"),
            std::string::npos);
}

// The form lies inside the catalog here, while /Perms is an object of its own that already holds
// an entry. Certifying has to add /DocMDP to that object; writing a new one would lose /Marker.
TEST(SignPfx, ExistingInfoAndDirectFormAreExtended) {
  FixtureSpec spec;
  spec.form = FixtureSpec::Form::kDirect;
  spec.field_names = {"Ovlix_1", "Ovlix_2"};
  spec.perms_indirect = true;
  const Bytes out = signed_or_fail(make_pdf(spec), with_password("\"certify\":3"));
  auto pdf = open_pdf(out);
  auto fields = form_fields(*pdf);
  ASSERT_EQ(fields.size(), 3u);
  // Ovlix_1 and Ovlix_2 are taken, so the search goes on to 3.
  EXPECT_EQ(fields[2].getKey("/T").getUTF8Value(), "Ovlix_3");
  QPDFObjectHandle info = pdf->getTrailer().getKey("/Info");
  EXPECT_EQ(info.getKey("/Title").getStringValue(), "Fixture");
  EXPECT_NE(info.getKey("/Producer").getUTF8Value().find("Ovlix 1.0.5"), std::string::npos);
  QPDFObjectHandle perms = pdf->getRoot().getKey("/Perms");
  EXPECT_TRUE(perms.isIndirect());
  EXPECT_EQ(perms.getKey("/Marker").getStringValue(), "kept");
  EXPECT_EQ(perms.getKey("/DocMDP").getObjGen(), fields[2].getKey("/V").getObjGen());
}

TEST(SignPfx, CrossReferenceSectionMatchesTheInput) {
  for (bool stream : {false, true}) {
    const Bytes input = make_pdf({.xref_stream = stream});
    const Bytes out = signed_or_fail(input, with_password());
    // What follows the input's length is the appended update alone, so matches in the original
    // part cannot satisfy the searches below.
    const std::string tail(out.begin() + static_cast<std::ptrdiff_t>(input.size()), out.end());
    // Comparing the search result with the flag tests both directions: the expected kind of
    // section must be there and the other kind must not.
    EXPECT_EQ(tail.find("\nxref\n") != std::string::npos, !stream) << stream;
    EXPECT_EQ(tail.find("/Type /XRef") != std::string::npos, stream) << stream;
    // /Prev links to the earlier cross-reference section; without it a reader would not find the
    // objects that the update leaves alone.
    EXPECT_NE(tail.find("/Prev "), std::string::npos);
    // The repeated version header is blanked into a comment of equal length.
    EXPECT_EQ(tail.find("%PDF-1."), std::string::npos);
    // A header such as %PDF-1.7 has eight characters, and so has the percent sign with seven
    // spaces. Keeping the length means that no offset after it changes.
    EXPECT_EQ(tail.rfind("%       \n", 0), 0u);
    const PdfCheck check = check_pdf(out);
    EXPECT_EQ(check.qpdf_exit, 0) << check.qpdf_output;
    EXPECT_TRUE(last_signature_valid_and_total(check)) << check.pdfsig_output;
  }
}

// Without the added line feed, the percent sign that opens the update would run into the input's
// last line. The removed byte is not restored within the input: the prefix check covers the
// shortened input, and the line feed counts as the first appended byte.
TEST(SignPfx, InputWithoutFinalLineFeedGetsOne) {
  Bytes input = make_pdf({});
  // The fixture must end in a line feed, or pop_back would cut into the end-of-file marker
  // instead.
  ASSERT_EQ(input.back(), '\n');
  input.pop_back();
  const Bytes out = signed_or_fail(input, with_password());
  EXPECT_TRUE(std::equal(input.begin(), input.end(), out.begin()));
  EXPECT_EQ(out[input.size()], '\n');
  EXPECT_EQ(out[input.size() + 1], '%');
  EXPECT_TRUE(last_signature_valid_and_total(check_pdf(out)));
}

// Pages count from 1, so page 0 is refused like one past the end. If cut to 32 bits, 4294967298
// would become page 2 and 4294967297 page 1, both present in a document of three pages, and
// signing would quietly use the wrong page.
TEST(SignPfx, Failures) {
  const Bytes three_pages = make_pdf({.pages = 3});
  // Even an invisible signature puts its widget on page 1, so an empty placement list does not
  // help a document without pages.
  const Bytes no_pages = make_pdf({.pages = 0});
  const Bytes wrong_p12_password = signer_p12();
  struct Case {
    Bytes pdf;
    std::string opts;
    std::string message;
  } cases[] = {
      {three_pages, with_password("\"page\":0"), "page 0 not found"},
      {three_pages, with_password("\"placements\":[[1,[0,0,1,1]],[4,[0,0,1,1]]]"), "page 4 not found"},
      // Page numbers past 32 bits are not wrapped onto pages that exist.
      {three_pages, with_password("\"page\":4294967298"), "page 4294967298 not found"},
      {three_pages, with_password("\"placements\":[[4294967297,[0,0,1,1]]]"),
       "page 4294967297 not found"},
      {no_pages, with_password("\"placements\":[]"), "the PDF has no pages"},
      {Bytes{'n', 'o', 't'}, with_password(), "load PDF: "},
      {three_pages, with_password("\"contents_size\":100"),
       "CMS "},
      // Preparation runs before the credentials are first needed when the
      // placeholder size and the signer name are given...
      {Bytes{'x'}, "{\"password\":\"bad\",\"contents_size\":9000,\"signer_name\":\"N\"}", "load PDF: "},
      // ...and after them when the size must be computed.
      {Bytes{'x'}, "{\"password\":\"bad\"}", "pkcs12: "},
      {three_pages, "{\"password\":\"test-pass\"", "options JSON: "},
  };
  for (const Case& c : cases) {
    const Call call = call_sign(c.pdf, signer_p12(), c.opts);
    EXPECT_EQ(call.status, OVLIX_ERROR) << c.opts;
    // Only the start of each message is compared, because library text or sizes may follow it.
    EXPECT_EQ(call.text().rfind(c.message, 0), 0u) << c.opts << " -> " << call.text();
  }
  // A container too small for the CMS: the message names both sizes.
  const Call small = call_sign(three_pages, signer_p12(), with_password("\"contents_size\":100"));
  EXPECT_EQ(small.status, OVLIX_ERROR);
  const std::string message = small.text();
  // Each byte takes two hexadecimal digits, so a contents_size of 100 is reported as 200. The size
  // of the CMS stands between the two fixed parts and is not pinned.
  EXPECT_TRUE(message.starts_with("CMS ") &&
              message.ends_with(" bytes too big for the 200-hex container (raise contents_size)"))
      << message;
}

TEST(SignPfx, PlaceholderGrowsWithTheCertificates) {
  // A PEM with the signer and many extra certificates needs more room than
  // the 8192-byte minimum; the computed size takes them into account.
  Bytes pem = read_pki("key-then-certs.pem");
  const Bytes root = read_pki("root.pem");
  for (int i = 0; i < 8; ++i) pem.insert(pem.end(), root.begin(), root.end());
  // The credentials argument takes PEM text as well as PKCS#12, and the empty options object shows
  // that this key needs no password.
  const Call call = call_sign(make_pdf({}), pem, "{}");
  ASSERT_TRUE(call.ok()) << call.text();
  auto pdf = open_pdf(call.out);
  // Strictly more than the minimum, unlike the check for the default signature, which 8192 bytes
  // would already meet.
  EXPECT_GT(last_field(*pdf).getKey("/V").getKey("/Contents").getStringValue().size(), 8192u);
  EXPECT_TRUE(last_signature_valid_and_total(check_pdf(call.out)));
}

}  // namespace
}  // namespace ovlix::test
