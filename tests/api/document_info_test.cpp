// ovlix_document_info: the report on pages, form fields, signatures and
// encryption, checked against poppler's pdfinfo (page sizes, rotation,
// boxes), qpdf --json (fields and their pages), pdfsig (signatures) and
// qpdf --show-encryption, on small fixtures and on the shared corpus.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>
#include <qpdf/QPDFWriter.hh>

#include "api_support.h"
#include "corpus_manifest.h"
#include "hostile_pdf.h"
#include "pdf_checks.h"
#include "pdf_fixture.h"
#include "test_support.h"

namespace ovlix::test {
namespace {

using Json = nlohmann::json;

// The report on success and the error message on failure both come back as the call's text, so
// tests check the status before they parse it.
Call call_info(const Bytes& pdf, const std::string& options = "{}") {
  return take_call([&](uint8_t** out, size_t* len) {
    return ovlix_document_info(pdf.data(), pdf.size(), options.c_str(), out, len);
  });
}

// The report of a file that must open; fails the test otherwise.
Json report_of(const Bytes& pdf, const std::string& options = "{}") {
  // EXPECT and a null value rather than ASSERT: gtest's ASSERT macros return without a value,
  // which a function that returns Json cannot do.
  const Call call = call_info(pdf, options);
  EXPECT_TRUE(call.ok()) << call.text();
  if (!call.ok()) return Json();
  return Json::parse(call.text());
}

// A file written to a private folder for the command-line tools.
class TempPdf {
 public:
  // The folder goes with the object, so the object has to live as long as any command that reads
  // path().
  explicit TempPdf(ByteView bytes) : dir_(make_temp_dir()), path_(dir_ + "/input.pdf") { write_file(path_, bytes); }
  ~TempPdf() { run_command("rm -rf '" + dir_ + "'"); }
  const std::string& path() const { return path_; }

 private:
  // Must stay declared before path_: members are initialised in declaration order, and path_ is
  // built from this one.
  std::string dir_;
  std::string path_;
};

// A POSIX shell expands nothing inside single quotes, so only a single quote needs care: it closes
// the string, adds an escaped quote and opens the string again. The text it's becomes 'it'\''s'.
std::string shell_quoted(const std::string& text) {
  std::string out = "'";
  for (char ch : text) out += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  return out + "'";
}

// Built by the JSON library so that quotes and backslashes in a password come out escaped. The
// dump throws when the text is not valid UTF-8.
std::string password_option(const std::string& password) {
  return Json{{"password", password}}.dump();
}

// ---- pages against pdfinfo -box ------------------------------------------

struct PopplerPage {
  double width = 0, height = 0;  // unrotated crop box size
  int rotation = 0;
  // Four numbers each, in the order pdfinfo prints them; empty when pdfinfo printed no such line
  // for the page.
  std::vector<double> media, crop;
};

// Reads pdfinfo's output line by line and collects the values under the page number in each line.
// The first matching line creates the page's entry, so a page that pdfinfo says nothing about is
// missing from the map, and one it describes in part keeps the defaults for the rest.
std::map<int, PopplerPage> poppler_pages(const std::string& path, int count) {
  std::map<int, PopplerPage> pages;
  // The page range matters: without -f and -l pdfinfo describes only the first page, in lines that
  // carry no page number, and the patterns below would match nothing.
  const CommandResult result =
      run_command("pdfinfo -box -f 1 -l " + std::to_string(count) + " " + shell_quoted(path));
  std::istringstream lines(result.output);
  std::string line;
  // For example "Page    1 size: 612 x 792 pts (letter)" gives page 1, width 612 and height 792.
  const std::regex size(R"(^Page\s+(\d+) size:\s+([\d.]+) x ([\d.]+) pts)");
  const std::regex rot(R"(^Page\s+(\d+) rot:\s+(\d+))");
  // Box coordinates can be negative, so the minus sign is allowed here and not in the sizes. The
  // bleed, trim and art boxes that -box prints as well match no pattern and are passed over.
  const std::regex box(R"(^Page\s+(\d+) (MediaBox|CropBox):\s+([-\d.]+)\s+([-\d.]+)\s+([-\d.]+)\s+([-\d.]+))");
  std::smatch m;
  while (std::getline(lines, line)) {
    if (std::regex_search(line, m, size)) {
      pages[std::stoi(m[1])].width = std::stod(m[2]);
      pages[std::stoi(m[1])].height = std::stod(m[3]);
    } else if (std::regex_search(line, m, rot)) {
      pages[std::stoi(m[1])].rotation = std::stoi(m[2]);
    } else if (std::regex_search(line, m, box)) {
      // Both branches name a vector inside the map, so target is a reference to it and the
      // assignment below stores into the page's entry, not into a copy.
      std::vector<double>& target = m[2] == "MediaBox" ? pages[std::stoi(m[1])].media : pages[std::stoi(m[1])].crop;
      target = {std::stod(m[3]), std::stod(m[4]), std::stod(m[5]), std::stod(m[6])};
    }
  }
  return pages;
}

// Gives -1 when the output has no page count, for instance because pdfinfo could not open the
// file, so that the comparison with a reported count fails instead of passing by chance.
int pdfinfo_page_count(const std::string& path) {
  const CommandResult result = run_command("pdfinfo " + shell_quoted(path));
  std::smatch m;
  // The regex engine reads the \n as a newline, so only a "Pages:" at the start of a line counts,
  // not one inside a document title.
  const std::regex pages(R"(\nPages:\s+(\d+))");
  if (!std::regex_search(result.output, m, pages)) return -1;
  return std::stoi(m[1]);
}

// Compares the numbers position by position, so both sides must list left, bottom, right, top. The
// tolerance of 0.01 leaves room for the two decimals pdfinfo prints for a box, such as 841.89 for
// 841.8898. A failed ASSERT leaves only this helper; the calling test goes on.
void expect_rect_near(const Json& ours, const std::vector<double>& theirs, const std::string& what) {
  ASSERT_TRUE(ours.is_array()) << what;
  ASSERT_EQ(theirs.size(), 4u) << what;
  for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(ours[i].get<double>(), theirs[i], 0.01) << what << " [" << i << "]";
}

// Page count, sizes, rotation and boxes as poppler reads them.
// An encrypted file is compared through a decrypted copy: poppler takes
// passwords in fewer encodings than the library.
void expect_pages_match_pdfinfo(const Bytes& pdf, const Json& report, const std::string& password = "") {
  Bytes plain = pdf;
  // A null "encryption" means that the file is not encrypted, and then its own bytes are compared
  // and the password is not used.
  if (!report["encryption"].is_null()) {
    const Call decrypted = call_decrypt(pdf, password.c_str());
    ASSERT_TRUE(decrypted.ok()) << decrypted.text();
    plain = decrypted.out;
  }
  // Kept in a variable of the function, since two runs of pdfinfo read the file before it is
  // deleted.
  const TempPdf file(plain);
  // The count is settled first because it also sets the last page that pdfinfo is asked for in the
  // next step.
  ASSERT_EQ(report["page_count"].get<int>(), pdfinfo_page_count(file.path()));
  const std::map<int, PopplerPage> theirs = poppler_pages(file.path(), report["page_count"].get<int>());
  for (const Json& page : report["pages"]) {
    const int number = page["number"].get<int>();
    SCOPED_TRACE("page " + std::to_string(number));
    // Asserted before at() is called, which would throw for a page that is not in the map.
    ASSERT_TRUE(theirs.contains(number));
    const PopplerPage& p = theirs.at(number);
    if (page["media_box"].is_null()) continue;  // poppler substitutes a default
    if (p.media.empty()) {
      // Poppler could not read this page (a page tree kid held directly).
      std::cout << "pdfinfo gives no boxes for page " << number << "\n";
      continue;
    }
    EXPECT_EQ(page["rotation"].get<int>(), p.rotation);
    expect_rect_near(page["media_box"], p.media, "media box");
    expect_rect_near(page["crop_box"], p.crop, "crop box");
    // The report gives the size as displayed, pdfinfo the size before rotation, so a quarter turn
    // swaps the sides: a crop box 300 wide and 400 high on a page turned by 270 has to be reported
    // as 400 by 300. A half turn leaves them as they are.
    const bool turned = p.rotation == 90 || p.rotation == 270;
    EXPECT_NEAR(page["width"].get<double>(), turned ? p.height : p.width, 0.01);
    EXPECT_NEAR(page["height"].get<double>(), turned ? p.width : p.height, 0.01);
  }
}

// ---- fields against qpdf --json --------------------------------------------

// The /FT a reported type stands for.
std::string pdf_field_type(const std::string& type) {
  if (type == "text") return "/Tx";
  if (type == "signature") return "/Sig";
  // qpdf's "fieldtype" is the bare /FT, the same for all three, so the comparison cannot notice
  // one of them reported as another. The two kinds of /Ch below are alike in this.
  if (type == "checkbox" || type == "radio" || type == "pushbutton") return "/Btn";
  if (type == "combo" || type == "list") return "/Ch";
  return "";
}

// Every (name, type, page) that qpdf lists for a widget is in the report,
// and every widget of the report that sits on a page is in qpdf's list.
void expect_fields_match_qpdf(const Bytes& pdf, const Json& report, const std::string& password = "") {
  const TempPdf file(pdf);
  // The option carries its own trailing space, so that without a password nothing at all is added
  // to the command.
  const std::string pw = password.empty() ? "" : "--password=" + shell_quoted(password) + " ";
  // Standard error is thrown away so that no message of qpdf can get in between the text that is
  // parsed as JSON.
  const CommandResult result = run_command("qpdf " + pw + "--no-warn --json --json-key=acroform " + shell_quoted(file.path()) +
                                           " 2>/dev/null");
  // The last argument turns exceptions off: text that is not JSON gives a discarded value, and the
  // next line fails with qpdf's output in the message.
  const Json qpdf_json = Json::parse(result.output, nullptr, false);
  ASSERT_FALSE(qpdf_json.is_discarded()) << result.output;
  const Json& form = qpdf_json["acroform"];
  EXPECT_EQ(report["form"]["need_appearances"].get<bool>(), form["needappearances"].get<bool>());

  // Multisets, because the two programs may list fields in a different order, while a field with
  // two widgets on one page must still count twice. An entry reads, for example, "Group.Agree /Btn
  // page 2".
  std::multiset<std::string> theirs, ours;
  for (const Json& field : form["fields"]) {
    theirs.insert(field["fullname"].get<std::string>() + " " + field["fieldtype"].get<std::string>() + " page " +
                  std::to_string(field["pageposfrom1"].get<int>()));
  }
  for (const Json& field : report["form"]["fields"]) {
    for (const Json& widget : field["widgets"]) {
      // qpdf finds widgets by way of the pages, so a widget on no page, like "Loose" in
      // form_with_fields, has no counterpart in its list.
      if (widget["page"].is_null()) continue;
      ours.insert(field["name"].get<std::string>() + " " + pdf_field_type(field["type"].get<std::string>()) +
                  " page " + std::to_string(widget["page"].get<int>()));
    }
  }
  EXPECT_EQ(ours, theirs) << report["form"].dump(1);
}

// ---- signatures against pdfsig ---------------------------------------------

struct PdfsigSignature {
  std::string signer;
  // Holds the sub-filter, for example "ETSI.CAdES.detached", and is compared with the report's
  // "sub_filter".
  std::string type;
  bool total = false;
};

// Works in two passes over one pdfsig run: the parsed list says which fields are signed, with
// sub-filter and coverage, and the raw output is then searched for the signers' names. The result
// is keyed by field name, which is what the report's entries are matched by.
std::map<std::string, PdfsigSignature> pdfsig_signatures(const Bytes& pdf, const std::string& password) {
  const PdfCheck check = check_pdf(pdf, password);
  std::map<std::string, PdfsigSignature> out;
  for (const SignatureReport& s : check.signatures) {
    // Empty signature fields are left out, since the report's two signature lists hold only signed
    // ones; an extra key here would fail the comparison of names.
    if (s.signed_field) out[s.field] = {"", s.sub_filter, s.total_document};
  }
  // The signer's common name, which the shared parser does not keep.
  std::istringstream lines(check.pdfsig_output);
  // Declared outside the loop because pdfsig prints the field name some lines before the signer,
  // and the name has to last until then.
  std::string line, field;
  while (std::getline(lines, line)) {
    const std::string name_key = "- Signature Field Name: ", signer_key = "- Signer Certificate Common Name: ";
    if (auto at = line.find(name_key); at != std::string::npos) field = line.substr(at + name_key.size());
    // The signer belongs to the field name read last. The check with contains() keeps operator[]
    // from adding an entry for a field that the parsed list does not count as signed.
    if (auto at = line.find(signer_key); at != std::string::npos && out.contains(field)) {
      out[field].signer = line.substr(at + signer_key.size());
    }
  }
  return out;
}

// Each signed field pdfsig lists is reported, with the same signer,
// sub-filter and whole-file coverage, and nothing more.
void expect_signatures_match_pdfsig(const Bytes& pdf, const Json& report, const std::string& password = "") {
  const std::map<std::string, PdfsigSignature> theirs = pdfsig_signatures(pdf, password);
  std::map<std::string, Json> ours;
  // pdfsig lists document time stamps together with the other signatures while the report keeps
  // them apart, so the report's two lists are merged before the comparison.
  for (const char* list : {"signatures", "document_timestamps"}) {
    for (const Json& entry : report[list]) ours[entry["field"].get<std::string>()] = entry;
  }
  std::set<std::string> their_fields, our_fields;
  for (const auto& [field, s] : theirs) their_fields.insert(field);
  for (const auto& [field, s] : ours) our_fields.insert(field);
  // Equal name sets are required before the details: ours.at() below would throw for a field that
  // only pdfsig knows.
  ASSERT_EQ(our_fields, their_fields);
  for (const auto& [field, s] : theirs) {
    SCOPED_TRACE(field);
    const Json& entry = ours.at(field);
    EXPECT_EQ(entry["covers_whole_file"].get<bool>(), s.total);
    // When pdfsig does not recognise the sub-filter there is nothing to hold the report against,
    // and the same goes for a signer it printed no name for.
    if (s.type != "unknown") {
      EXPECT_EQ(entry["sub_filter"], s.type);
    }
    if (!s.signer.empty()) {
      EXPECT_EQ(entry["signer"], s.signer);
    }
  }
}

// ---- fixtures ----------------------------------------------------------------

Bytes write_pdf(QPDF& pdf) {
  // Writes the whole document anew into memory, so objects can get other numbers and offsets than
  // in the source. The buffer can be fetched only after write(), and its bytes are copied so that
  // the result does not depend on the writer.
  QPDFWriter writer(pdf);
  writer.setOutputMemory();
  writer.write();
  auto buffer = writer.getBufferSharedPointer();
  return Bytes(buffer->getBuffer(), buffer->getBuffer() + buffer->getSize());
}

// Four pages: plain, rotated 90 (on the page), rotated -90 with a crop box,
// and rotated 180 inherited from the page tree.
Bytes rotated_pages() {
  auto doc = open_pdf(make_pdf({.pages = 4}));
  std::vector<QPDFObjectHandle> pages = doc->getAllPages();
  // An explicit 0 keeps page 1 upright whatever the page tree node above it says; a page's own
  // /Rotate wins over an inherited one.
  pages[0].replaceKey("/Rotate", QPDFObjectHandle::newInteger(0));
  pages[1].replaceKey("/Rotate", QPDFObjectHandle::newInteger(90));
  // Stored as a negative angle, which the report has to bring into the range 0 to 270: -90 becomes
  // 270.
  pages[2].replaceKey("/Rotate", QPDFObjectHandle::newInteger(-90));
  pages[2].replaceKey("/CropBox", QPDFObjectHandle::parse("[10 20 310 420]"));
  // The last page gets no /Rotate of its own, so the value is found only by looking up through
  // /Parent.
  pages[3].getKey("/Parent").replaceKey("/Rotate", QPDFObjectHandle::newInteger(180));
  return write_pdf(*doc);
}

// A read-only text field on page 1 (its rectangle written upside down), a
// checkbox that is the kid of a field "Group" on page 2, and a widget that no
// page lists (its /P names page 1, which does not show it).
Bytes form_with_fields() {
  auto doc = open_pdf(make_pdf({.pages = 2, .form = FixtureSpec::Form::kDirect}));
  QPDF& pdf = *doc;
  std::vector<QPDFObjectHandle> pages = pdf.getAllPages();
  // Each piece becomes an indirect object so that one and the same field can be referred to from
  // /Fields or /Kids and from a page's /Annots. Direct dictionaries would be written out as
  // separate copies.
  auto parse = [&](const std::string& text) { return pdf.makeIndirectObject(QPDFObjectHandle::parse(&pdf, text)); };
  // Field and widget share one dictionary here. /Ff 1 is the read-only bit, and the rectangle has
  // to be reported with its corners in order, as [50, 700, 250, 720].
  QPDFObjectHandle name = parse("<< /FT /Tx /T (Name) /Ff 1 /Type /Annot /Subtype /Widget /Rect [250 720 50 700] >>");
  name.replaceKey("/P", pages[0]);
  QPDFObjectHandle group = parse("<< /T (Group) /FT /Btn >>");
  // Has no /FT, so its type must come from the parent, and no /Ff either, which makes a /Btn a
  // checkbox and not a radio button or pushbutton.
  QPDFObjectHandle agree = parse("<< /T (Agree) /Type /Annot /Subtype /Widget /Rect [100 100 120 120] >>");
  // Linked in both directions: the /Kids array leads a walk from /Fields down to this widget, and
  // /Parent leads back up to the inherited /FT and the first half of the name "Group.Agree".
  agree.replaceKey("/Parent", group);
  group.replaceKey("/Kids", QPDFObjectHandle::newArray({agree}));
  QPDFObjectHandle loose = parse("<< /FT /Tx /T (Loose) /Type /Annot /Subtype /Widget /Rect [0 0 10 10] >>");
  loose.replaceKey("/P", pages[0]);
  pages[0].replaceKey("/Annots", QPDFObjectHandle::newArray({name}));
  pages[1].replaceKey("/Annots", QPDFObjectHandle::newArray({agree}));
  // Only the top of the field tree is listed; "Agree" is reached through "Group", and naming it
  // here too would make it appear twice.
  pdf.getRoot().getKey("/AcroForm").replaceKey("/Fields", QPDFObjectHandle::newArray({name, group, loose}));
  return write_pdf(pdf);
}

// The pointer leads into the report passed in, so it is valid only while that report lives; never
// pass a temporary. Null when no field has the full name.
const Json* field_named(const Json& report, const std::string& name) {
  for (const Json& field : report["form"]["fields"]) {
    if (field["name"] == name) return &field;
  }
  return nullptr;
}

TEST(DocumentInfo, PagesShowTheirDisplayedSizeAndRotation) {
  const Bytes pdf = rotated_pages();
  const Json report = report_of(pdf);
  ASSERT_EQ(report["page_count"], 4);
  struct Expected {
    int width, height, rotation;
  };
  // Page 2 is 612 by 792 turned by 90, hence 792 by 612. Page 3 shows its crop box, 310 - 10 = 300
  // wide and 420 - 20 = 400 high, turned by 270, hence 400 by 300. The half turn of page 4 changes
  // nothing in its size.
  const Expected expected[] = {{612, 792, 0}, {792, 612, 90}, {400, 300, 270}, {612, 792, 180}};
  for (size_t i = 0; i < 4; ++i) {
    const Json& page = report["pages"][i];
    EXPECT_EQ(page["number"], i + 1);
    EXPECT_EQ(page["width"], expected[i].width) << page.dump();
    EXPECT_EQ(page["height"], expected[i].height) << page.dump();
    EXPECT_EQ(page["rotation"], expected[i].rotation) << page.dump();
  }
  EXPECT_EQ(report["pages"][2]["crop_box"], Json::parse("[10, 20, 310, 420]"));
  // The boxes are reported in the page's own coordinates: neither the rotation nor the crop box
  // changes the media box.
  EXPECT_EQ(report["pages"][2]["media_box"], Json::parse("[0, 0, 612, 792]"));
  EXPECT_EQ(report["pdf_version"], open_pdf(pdf)->getPDFVersion());
  EXPECT_TRUE(report["encryption"].is_null());
  expect_pages_match_pdfinfo(pdf, report);
}

TEST(DocumentInfo, FieldsWithTypesPagesAndRectangles) {
  const Bytes pdf = form_with_fields();
  const Json report = report_of(pdf);
  ASSERT_TRUE(report["form"]["present"].get<bool>());
  EXPECT_FALSE(report["form"]["xfa"].get<bool>());

  const Json* name = field_named(report, "Name");
  ASSERT_NE(name, nullptr) << report["form"].dump();
  EXPECT_EQ((*name)["type"], "text");
  EXPECT_TRUE((*name)["read_only"].get<bool>());
  EXPECT_EQ((*name)["widgets"], Json::parse(R"([{"page": 1, "rect": [50, 700, 250, 720]}])"));
  // Only signature fields carry this key; for a text field it has to be absent, not false.
  EXPECT_FALSE(name->contains("signed"));

  const Json* agree = field_named(report, "Group.Agree");
  ASSERT_NE(agree, nullptr) << report["form"].dump();
  EXPECT_EQ((*agree)["type"], "checkbox");  // /FT inherited from the parent
  EXPECT_EQ((*agree)["widgets"], Json::parse(R"([{"page": 2, "rect": [100, 100, 120, 120]}])"));
  const Json* group = field_named(report, "Group");
  ASSERT_NE(group, nullptr);
  // The kid has a /T and so is a field of its own, which means that its widget is listed there and
  // not under the parent.
  EXPECT_TRUE((*group)["widgets"].empty());

  const Json* loose = field_named(report, "Loose");
  ASSERT_NE(loose, nullptr);
  // A report that went by /P alone would put this widget on page 1.
  EXPECT_TRUE((*loose)["widgets"][0]["page"].is_null());
  expect_fields_match_qpdf(pdf, report);
}

TEST(DocumentInfo, SignedAndEmptySignatureFields) {
  // An empty field with widgets on two pages, then one signature into it
  // and a second, certifying one below it.
  const Call fields = call_prepare_fields(
      make_pdf({.pages = 2}), R"({"field_name":"Approval","placements":[[1,[50,50,250,120]],[2,[300,60,500,130]]]})");
  ASSERT_TRUE(fields.ok()) << fields.text();
  const Json empty = report_of(fields.out);
  // One field name with two placements gives a parent "Approval" and a kid for each widget,
  // "Approval.1" and "Approval.2".
  const Json* approval = field_named(empty, "Approval");
  ASSERT_NE(approval, nullptr) << empty["form"].dump();
  for (const char* kid : {"Approval.1", "Approval.2"}) {
    const Json* field = field_named(empty, kid);
    ASSERT_NE(field, nullptr) << kid;
    EXPECT_EQ((*field)["type"], "signature");
    // An empty signature field has both keys, as false and null, so a reader of the report can
    // tell it from a field of another type.
    EXPECT_FALSE((*field)["signed"].get<bool>());
    EXPECT_TRUE((*field)["signer"].is_null());
  }
  EXPECT_EQ((*field_named(empty, "Approval.2"))["widgets"], Json::parse(R"([{"page": 2, "rect": [300, 60, 500, 130]}])"));
  EXPECT_TRUE(empty["signatures"].empty());
  expect_fields_match_qpdf(fields.out, empty);

  // Signing by the parent's name puts a single value into both kids, which is why two signatures
  // make three entries in the final report.
  const Call first = call_sign_field(fields.out, signer_p12(), with_password(R"("field_name":"Approval")"));
  ASSERT_TRUE(first.ok()) << first.text();
  const Call second = call_sign(first.out, signer_p12(),
                                with_password(R"("field_name":"Final","reason":"Checked","signing_time":"D:20261215120000Z")"));
  ASSERT_TRUE(second.ok()) << second.text();
  const Json report = report_of(second.out);

  const Json& older = report["signatures"][0];
  // Index 2, because the value shared by the two "Approval" kids takes entries 0 and 1.
  const Json& newer = report["signatures"][2];
  ASSERT_EQ(report["signatures"].size(), 3u) << report["signatures"].dump(1);
  // One value shared by the fields of both widgets, listed under each.
  EXPECT_EQ(report["signatures"][0]["field"], "Approval.1");
  EXPECT_EQ(report["signatures"][1]["field"], "Approval.2");
  // The same byte range under both names shows that this is one signature and not two.
  EXPECT_EQ(report["signatures"][1]["byte_range"], older["byte_range"]);
  // The update with the second signature was appended after it, so the bytes it covers end before
  // the end of the file.
  EXPECT_FALSE(older["covers_whole_file"].get<bool>());
  EXPECT_EQ(older["revision"], 3);  // original, the field, the first signature
  EXPECT_EQ(newer["field"], "Final");
  EXPECT_TRUE(newer["covers_whole_file"].get<bool>());
  EXPECT_EQ(newer["revision"], 4);
  // The last signature's own revision equals the total, as nothing was appended after it.
  EXPECT_EQ(newer["revisions"], 4);
  EXPECT_EQ(newer["reason"], "Checked");
  // The time is set in the options, so the expected text does not depend on the clock.
  EXPECT_EQ(newer["signing_time"], "D:20261215120000Z");
  EXPECT_EQ(newer["sub_filter"], "ETSI.CAdES.detached");
  // No "certify" option was given, so there is no level to report; the next test has the case with
  // one.
  EXPECT_TRUE(newer["certification"].is_null());
  EXPECT_EQ(report["file_size"], second.out.size());
  for (const char* kid : {"Approval.1", "Approval.2"}) {
    const Json* field = field_named(report, kid);
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE((*field)["signed"].get<bool>());
    EXPECT_EQ((*field)["signer"], older["signer"]);
  }
  expect_signatures_match_pdfsig(second.out, report);
  expect_fields_match_qpdf(second.out, report);
}

TEST(DocumentInfo, CertificationLevel) {
  const Call certified = call_sign(make_pdf({}), signer_p12(), with_password(R"("certify":2)"));
  ASSERT_TRUE(certified.ok()) << certified.text();
  const Json report = report_of(certified.out);
  ASSERT_EQ(report["signatures"].size(), 1u);
  EXPECT_EQ(report["signatures"][0]["certification"], 2);
  // The original file is revision 1, and the signature arrives in an update appended to it.
  EXPECT_EQ(report["signatures"][0]["revision"], 2);
}

// What qpdf --show-encryption says, as "key: value" lines.
std::map<std::string, std::string> qpdf_encryption(const Bytes& pdf, const std::string& password) {
  const TempPdf file(pdf);
  const CommandResult result =
      run_command("qpdf --show-encryption --password=" + shell_quoted(password) + " " + shell_quoted(file.path()));
  std::map<std::string, std::string> values;
  std::istringstream lines(result.output);
  std::string line;
  while (std::getline(lines, line)) {
    // qpdf prints two kinds of line, such as "R = 4" and "modify forms: allowed". The equals form
    // is tried first, so that a value containing ": " is not cut in the wrong place; lines of
    // neither kind are dropped.
    const size_t at = line.find(": ");
    const size_t equals = line.find(" = ");
    if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 3);
    else if (at != std::string::npos) values[line.substr(0, at)] = line.substr(at + 2);
  }
  return values;
}

Bytes restricted_aes128(const std::string& user, const std::string& owner) {
  auto doc = open_pdf(make_pdf({.pages = 2}));
  // The permissions are a mix of allowed and refused, so a report that gives one answer for
  // everything fails. Form filling is allowed while annotating is not, which keeps those two
  // apart. The last two arguments encrypt the metadata too and choose AES instead of RC4.
  QPDFWriter writer(*doc);
  writer.setOutputMemory();
  // accessibility, extract, assemble, annotate+forms, form filling, modify other, print
  writer.setR4EncryptionParametersInsecure(user.c_str(), owner.c_str(), true, false, false, false, true, false,
                                           qpdf_r3p_low, true, true);
  writer.write();
  auto buffer = writer.getBufferSharedPointer();
  return Bytes(buffer->getBuffer(), buffer->getBuffer() + buffer->getSize());
}

TEST(DocumentInfo, EncryptionWithAndWithoutPassword) {
  const Bytes pdf = restricted_aes128("user-pw", "owner-pw");
  // A missing and a wrong password have different messages, both compared in full, so a change of
  // wording in the library has to be made here as well.
  const Call without = call_info(pdf);
  EXPECT_EQ(without.status, OVLIX_ERROR);
  EXPECT_EQ(without.text(), "the PDF is password-protected: give its password as \"password\"");
  const Call wrong = call_info(pdf, password_option("nope"));
  EXPECT_EQ(wrong.status, OVLIX_ERROR);
  EXPECT_EQ(wrong.text(), "could not open the PDF with the password given (wrong password?)");

  for (const char* password : {"user-pw", "owner-pw"}) {
    SCOPED_TRACE(password);
    const Json report = report_of(pdf, password_option(password));
    const Json& encryption = report["encryption"];
    ASSERT_TRUE(encryption.is_object()) << report.dump();
    EXPECT_EQ(encryption["opened_with"], std::string(password) == "owner-pw" ? "owner" : "user");
    EXPECT_TRUE(encryption["password_given"].get<bool>());
    EXPECT_TRUE(encryption["password_accepted"].get<bool>());
    EXPECT_EQ(encryption["filter"], "Standard");
    EXPECT_EQ(encryption["method"], "AES-128");
    EXPECT_EQ(encryption["key_length"], 128);

    // Not const, because operator[] is used for the lookups: a line that qpdf did not print gives
    // an empty string, which then fails the comparison.
    std::map<std::string, std::string> qpdf = qpdf_encryption(pdf, password);
    EXPECT_EQ(std::to_string(encryption["revision"].get<int>()), qpdf["R"]);
    // /P is a signed 32-bit number whose reserved high bits are set, so both sides normally show
    // it as negative.
    EXPECT_EQ(std::to_string(encryption["permissions"]["value"].get<int>()), qpdf["P"]);
    // AESv2 is the name in the PDF format for AES with a 128-bit key, which the report calls
    // "AES-128".
    EXPECT_EQ(qpdf["stream encryption method"], "AESv2");
    // On the left the report's key, on the right the label in front of qpdf's "allowed" or "not
    // allowed". The labels must match qpdf's text to the letter, since a misspelt one looks up an
    // empty string.
    const std::pair<const char*, const char*> permissions[] = {
        {"accessibility", "extract for accessibility"}, {"copy", "extract for any purpose"},
        {"print", "print low resolution"},              {"print_high_quality", "print high resolution"},
        {"assemble", "modify document assembly"},       {"fill_forms", "modify forms"},
        {"annotate", "modify annotations"},             {"modify", "modify other"}};
    for (const auto& [ours, theirs] : permissions) {
      EXPECT_EQ(encryption["permissions"][ours].get<bool>() ? "allowed" : "not allowed", qpdf[theirs]) << ours;
    }
    EXPECT_EQ(report["page_count"], 2);
    expect_pages_match_pdfinfo(pdf, report, password);
  }
}

TEST(DocumentInfo, EmptyUserPasswordOpensWhateverIsGiven) {
  const Bytes pdf = encrypt_pdf(make_pdf({}), 6, "", "owner-pw");
  const Json plain = report_of(pdf);
  EXPECT_FALSE(plain["encryption"]["password_given"].get<bool>());
  EXPECT_EQ(plain["encryption"]["method"], "AES-256");
  EXPECT_EQ(plain["encryption"]["key_length"], 256);
  // Unlike in the test before, a wrong password is no error: the empty user password opens the
  // file anyway, and "password_accepted" is what tells that the given one did not fit.
  const Json wrong = report_of(pdf, password_option("not it"));
  EXPECT_TRUE(wrong["encryption"]["password_given"].get<bool>());
  EXPECT_FALSE(wrong["encryption"]["password_accepted"].get<bool>());
  EXPECT_EQ(wrong["encryption"]["opened_with"], "user");
  // The given password has to be tried even though the file would open without it; otherwise this
  // would be reported as opened by the user.
  const Json owner = report_of(pdf, password_option("owner-pw"));
  EXPECT_TRUE(owner["encryption"]["password_accepted"].get<bool>());
  EXPECT_EQ(owner["encryption"]["opened_with"], "owner");
}

TEST(DocumentInfo, Refusals) {
  struct Case {
    const char* name;
    Bytes pdf;
    std::string options;
    std::string message_start;
  };
  const Case cases[] = {
      {"bad options", make_pdf({}), "{\"password\": }", "options JSON: "},
      {"not a PDF", Bytes{'h', 'e', 'l', 'l', 'o'}, "{}", "load PDF: "},
      {"empty input", Bytes{}, "{}", "load PDF: "},
  };
  for (const Case& c : cases) {
    const Call call = call_info(c.pdf, c.options);
    EXPECT_EQ(call.status, OVLIX_ERROR) << c.name;
    // A search from the back limited to position 0 can match only at the very start, so this is a
    // test for a prefix; the rest of the message is left open.
    EXPECT_EQ(call.text().rfind(c.message_start, 0), 0u) << c.name << ": " << call.text();
  }
  // A password that is not a string is no password.
  const Bytes encrypted = encrypt_pdf(make_pdf({}), 4, "u", "o");
  EXPECT_EQ(call_info(encrypted, R"({"password": 5})").text(),
            "the PDF is password-protected: give its password as \"password\"");
}

// Hostile structures end in a report or a message, never an internal error.
TEST(DocumentInfo, HostileFilesEndInAReportOrAMessage) {
  const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>";
  // Takes the objects by value and returns the changed copy, so calls can be nested to set several
  // objects. A body given for a number already in the map replaces the old one.
  auto with_object = [](std::map<uint64_t, std::string> objects, uint64_t number, const std::string& body) {
    objects[number] = body;
    return objects;
  };
  struct Case {
    const char* name;
    Bytes pdf;
    std::string message;  // "" for a report
  };
  // A case without a message must still have exactly one page, as the loop below expects that
  // count. Some numbers are chosen to overflow: 99999999999999999999 is beyond a 64-bit integer
  // and 1e400 beyond a double. The inflating stream holds 128 << 20 = 134217728 bytes, twice the
  // 67108864 named in its message.
  const Case cases[] = {
      {"deep array in the page", raw_pdf(one_page_objects("", "", "/Deep " + nested_arrays(5000))), ""},
      {"deep dictionary as the media box", raw_pdf(one_page_objects("", "", "/CropBox " + nested_dicts(5000))), ""},
      {"page tree that lists itself",
       raw_pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"}, {2, "<< /Type /Pages /Kids [3 0 R 2 0 R] /Count 2 >>"},
                {3, page}}),
       "read PDF: input (object 3 0): Loop detected in /Pages structure (getAllPages)"},
      {"annotations array that holds itself",
       raw_pdf(with_object(one_page_objects("", "", "/Annots 4 0 R"), 4, "[4 0 R]")), ""},
      {"field kids and parents in a loop",
       raw_pdf(with_object(with_object(one_page_objects("/AcroForm << /Fields [4 0 R] >>"), 4,
                                       "<< /FT /Sig /T (Sig) /Kids [4 0 R 5 0 R] /V 6 0 R >>"),
                           5, "<< /Parent 5 0 R /Kids [4 0 R] >>")),
       ""},
      {"signature value that is not a CMS",
       raw_pdf(with_object(with_object(one_page_objects("/AcroForm << /Fields [4 0 R] >>"), 4,
                                       "<< /FT /Sig /T (Sig) /V 5 0 R >>"),
                           5, "<< /Contents <3082FFFF> /ByteRange [0 1 99999999999999999999 2] >>")),
       ""},
      {"rotation and rectangles out of range",
       raw_pdf(one_page_objects("", "", "/Rotate 99999999999999999999 /CropBox [1e400 0 -1e400 (x)]")), ""},
      {"object stream inflating to 128 MB", object_stream_bomb(size_t{128} << 20),
       "load PDF: object stream 4 inflates to more than 67108864 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Call call = call_info(c.pdf);
    if (c.message.empty()) {
      // Asserted before parsing, since an error message is not JSON and would make the parser
      // throw.
      ASSERT_EQ(call.status, OVLIX_OK) << call.text();
      const Json report = Json::parse(call.text());
      EXPECT_EQ(report["page_count"], 1);
    } else {
      EXPECT_EQ(call.status, OVLIX_ERROR);
      EXPECT_EQ(call.text(), c.message);
    }
  }
}

// ---- the shared corpus ---------------------------------------------------------


std::string listed_password(const std::string& listed) {
  // "-" marks a file that is not encrypted; it becomes an empty password too, with which the
  // comparison helpers add no password option.
  if (listed == "(empty)" || listed == "-") return "";
  if (listed == "(single space)") return " ";
  return listed;
}

class CorpusInfo : public ::testing::TestWithParam<CorpusFile> {};


// Every file that opens (with its listed password when encrypted) gets a
// report whose pages agree with pdfinfo, fields with qpdf and signatures
// with pdfsig; the others fail with a message.
TEST_P(CorpusInfo, ReportAgreesWithPopplerAndQpdf) {
  const CorpusFile& c = GetParam();
  const Bytes input = read_file(std::string(OVLIX_CORPUS_DIR) + "/" + c.file);
  const std::string password = listed_password(c.user_password);
  // An unencrypted file gets no password key at all, while an encrypted one listed as "(empty)"
  // gets the key with an empty string.
  const Call call = call_info(input, c.user_password == "-" ? "{}" : password_option(password));
  if (c.expected == "unopenable" || c.user_password == "n/a") {
    ASSERT_EQ(call.status, OVLIX_ERROR) << call.text();
    if (c.user_password == "n/a") {  // the public-key handler, which no password opens
      EXPECT_EQ(call.text(), "the PDF is encrypted for certificate holders (/Adobe.PubSec); only "
                             "password-protected PDFs can be opened");
    } else {
      EXPECT_EQ(call.text().rfind("load PDF: ", 0), 0u) << call.text();
    }
    return;
  }
  ASSERT_TRUE(call.ok()) << call.text();
  const Json report = Json::parse(call.text());
  EXPECT_EQ(report["file_size"], input.size());
  // Compares two truth values: the report's "encryption" must be null exactly when the manifest
  // lists no password.
  EXPECT_EQ(report["encryption"].is_null(), c.user_password == "-");
  // Damaged files are rebuilt differently by each reader; only whole ones
  // are compared.
  if (c.expected != "opens") return;
  expect_pages_match_pdfinfo(input, report, password);
  expect_fields_match_qpdf(input, report, password);
  expect_signatures_match_pdfsig(input, report, password);
}


// Without a manifest the suite below has no cases and would pass unnoticed; this test turns that
// into a visible skip or, where the shared folder is required, a failure.
TEST(CorpusInfoPresence, ManifestIsReadable) {
  if (corpus_files().empty()) {
    // FAIL() returns from the test, so the skip is reached only where the folder is optional.
    if (shared_folder_required()) FAIL() << "no corpus at " << OVLIX_CORPUS_DIR << " (OVLIX_REQUIRE_SHARED=1)";
    GTEST_SKIP() << "no corpus at " << OVLIX_CORPUS_DIR << ": the document-information corpus cases are skipped";
  }
}

// A linearized file signed, then updated and signed again: its first-page
// section's end-of-file marker is no revision of its own.
TEST(CorpusInfoRevisions, LinearizedOriginalIsOneRevision) {
  const std::string path = std::string(OVLIX_CORPUS_DIR) + "/signed-twice-linearized-xref-stream-01.pdf";
  if (!std::ifstream(path)) {
    if (shared_folder_required()) FAIL() << "no " << path << " (OVLIX_REQUIRE_SHARED=1)";
    GTEST_SKIP() << "no " << path;
  }
  const Json report = report_of(read_file(path));
  ASSERT_EQ(report["signatures"].size(), 2u);
  // Counting each end-of-file marker would find three: the first-page section's, the original's
  // and the update's. The signatures would then be numbered 2 and 3 instead of 1 and 2.
  EXPECT_EQ(report["signatures"][0]["revision"], 1);
  EXPECT_EQ(report["signatures"][1]["revision"], 2);
  EXPECT_EQ(report["signatures"][1]["revisions"], 2);
}

// The manifest is read while the tests are being registered, before the first one runs.
INSTANTIATE_TEST_SUITE_P(SharedCorpus, CorpusInfo, ::testing::ValuesIn(corpus_files()), corpus_test_name);
// gtest otherwise adds a failing test for a parameterised suite that ends up without cases, which
// is what happens when the corpus is absent.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CorpusInfo);

}  // namespace
}  // namespace ovlix::test
