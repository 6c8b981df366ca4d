// The appearance as PDF objects: the order in which they are made, the form
// dictionaries, and the content streams byte for byte.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "options/appearance_reader.h"
#include "appearance/appearance_streams.h"
#include "pdf/object_table.h"

namespace ovlix {
namespace {

using nlohmann::json;
using pdf::ObjRef;

// The first new object of every table below is number 11.
constexpr uint32_t kHighestInUse = 10;

// Pairs a finished object table with the reference build_appearance returned. The accessors take
// bare object numbers and look them up with generation 0. body() hands out a reference into the
// table, so that reference must not outlive this Built; content(), syntax() and kinds() return
// copies.
struct Built {
  pdf::ObjectTable objects{kHighestInUse};
  ObjRef top;

  const pdf::ObjectBody& body(uint32_t number) const {
    const pdf::ObjectBody* found = objects.find(ObjRef{number, 0});
    // An absent number throws with its value in the message, so a test that expects too many
    // objects fails with a clear reason instead of dereferencing null.
    if (found == nullptr) throw std::out_of_range("no object " + std::to_string(number));
    return *found;
  }
  // The content of a stream object.
  std::string content(uint32_t number) const {
    // std::get throws std::bad_variant_access when the object is not a stream, so asking a font
    // dictionary for its content fails the test rather than giving an empty string.
    return std::string(as_text(std::get<pdf::Stream>(body(number)).data));
  }
  // The dictionary of a stream object, or the value of another, as PDF syntax.
  std::string syntax(uint32_t number) const {
    // get_if yields null for a body that is not a stream, and the next line then serializes it as
    // a plain value. For a stream only the dictionary is returned; its data is read through
    // content().
    if (auto* stream = std::get_if<pdf::Stream>(&body(number))) return pdf::serialize(stream->dict);
    return pdf::serialize(std::get<pdf::Value>(body(number)));
  }
  // One word per object, in number order: the font's base font, "pattern",
  // "mask", "image" or "form".
  std::vector<std::string> kinds() const {
    std::vector<std::string> out;
    for (const auto& [ref, object] : objects.objects()) {
      const std::string text = syntax(ref.number);
      // The order of these tests matters. "/BaseFont /Helvetica" is also a prefix of the bold
      // font's entry, so bold has to be tried first. Likewise "/DeviceGray" is tried before
      // "/Subtype /Image", so that a soft mask, itself an image, is reported as "mask". Whatever
      // matches nothing becomes "?", which no expected list contains.
      if (text.find("/BaseFont /Helvetica-Bold") != std::string::npos) out.push_back("Helvetica-Bold");
      else if (text.find("/BaseFont /Helvetica") != std::string::npos) out.push_back("Helvetica");
      else if (text.find("/Type /Pattern") != std::string::npos) out.push_back("pattern");
      else if (text.find("/DeviceGray") != std::string::npos) out.push_back("mask");
      else if (text.find("/Subtype /Image") != std::string::npos) out.push_back("image");
      else if (text.find("/Subtype /Form") != std::string::npos) out.push_back("form");
      else out.push_back("?");
    }
    return out;
  }
};

AppearanceOptions layout(json doc) {
  auto options = build_appearance_options(doc);
  // EXPECT does not stop the test: rejected options are reported together with their JSON, and the
  // caller goes on with default options. Later mismatches in the same test may then just follow
  // from this one.
  EXPECT_TRUE(options.ok()) << doc.dump() << " -> " << options.message();
  return options.ok() ? std::move(options).value() : AppearanceOptions{};
}

std::unique_ptr<Built> build_options(const AppearanceOptions& options) {
  auto built = std::make_unique<Built>();
  // build_appearance adds its objects to the table inside this Built, so top has to be resolved
  // against that same table.
  built->top = build_appearance(built->objects, options);
  return built;
}

std::unique_ptr<Built> build(json doc) { return build_options(layout(std::move(doc))); }

// Layered objects without picture: F1 11, F2 12, n0 13, n1 14, n2 15,
// n3 16, n4 17, then FRM and top (or lg / bd before them).
constexpr uint32_t kN0 = 13, kN1 = 14, kN2 = 15, kN3 = 16, kN4 = 17;

std::string glyph_with_fill(const std::string& fill) {
  std::string glyph(kQuestionMarkGlyph);
  // The search text includes the newlines on both sides, so it matches a whole line. Adding 1
  // skips the leading newline, and 10 is the length of "1 1 0.4 rg", so both newlines stay in
  // place around the new fill.
  glyph.replace(glyph.find("\n1 1 0.4 rg\n") + 1, 10, fill);
  return glyph;
}

// Expected dictionary of a form, compared as text, so the key order counts as well as the values.
// bbox is four numbers separated by spaces; resources is a complete dictionary, "<< >>" when the
// form uses nothing.
std::string form_dict(const std::string& bbox, const std::string& resources) {
  return "<< /Type /XObject /Subtype /Form /FormType 1 /BBox [" + bbox +
         "] /Matrix [1 0 0 1 0 0] /Resources " + resources + " >>";
}

// ---- The question-mark glyph -----------------------------------------------

TEST(AppearanceGlyph, IsTheFortyTwoLines) {
  const char* const lines[] = {
      "% mark", "q", "1 G", "1 g", "0.1 0 0 0.1 9 0 cm", "0 J 0 j 4 M []0 d", "1 i", "0 g",
      "313 292 m", "313 404 325 453 432 529 c", "478 561 504 597 504 645 c",
      "504 736 440 760 391 760 c", "286 760 271 681 265 626 c", "265 625 l", "100 625 l",
      "100 828 253 898 381 898 c", "451 898 679 878 679 650 c", "679 555 628 499 538 435 c",
      "488 399 467 376 467 292 c", "313 292 l", "h", "308 214 170 -164 re", "f", "0.44 G",
      "1.2 w", "1 1 0.4 rg", "287 318 m", "287 430 299 479 406 555 c",
      "451 587 478 623 478 671 c", "478 762 414 786 365 786 c", "260 786 245 707 239 652 c",
      "239 651 l", "74 651 l", "74 854 227 924 355 924 c", "425 924 653 904 653 676 c",
      "653 581 602 525 512 461 c", "462 425 441 402 441 318 c", "287 318 l", "h",
      "282 240 170 -164 re", "B", "Q"};
  static_assert(std::size(lines) == 42);
  std::string joined;
  // The separator goes before each line except the first, so the joined glyph has no newline at
  // its end. The 41 newlines in between are part of the 629 bytes checked below.
  for (const char* line : lines) joined += std::string(joined.empty() ? "" : "\n") + line;
  EXPECT_EQ(kQuestionMarkGlyph, joined);
  EXPECT_EQ(kQuestionMarkGlyph.size(), 629u);
}

// ---- Object order and the frame --------------------------------------------

TEST(AppearanceObjects, CreationOrder) {
  using Kinds = std::vector<std::string>;
  const Kinds fonts{"Helvetica", "Helvetica-Bold"};
  // Every case starts with the two fonts at 11 and 12, whether or not text is drawn, so the cases
  // list just what follows them.
  auto with_fonts = [&](Kinds rest) {
    Kinds all = fonts;
    all.insert(all.end(), rest.begin(), rest.end());
    return all;
  };
  // The plain layered set: n0 to n4, then FRM and top.
  const Kinds seven_forms(7, "form");
  struct Case {
    json doc;
    Kinds kinds;
  };
  // What each option inserts into that sequence: a gradient's pattern, or the check mark's mask
  // and image, comes right after n0, because n1 refers to it. A picture adds its parts and then lg
  // after n4, and a border adds bd just before FRM. For a name box the part is a second bold font.
  // Without the mark everything collapses into one form, with neither pattern nor second bold
  // font.
  const Case cases[] = {
      {{{"image", "none"}}, with_fonts(seven_forms)},
      {{{"image", "none"}, {"border", true}},
       with_fonts({"form", "form", "form", "form", "form", "form", "form", "form"})},
      {{{"image", "none"}, {"mark_gradient", {"red", "blue"}}},
       with_fonts({"form", "pattern", "form", "form", "form", "form", "form", "form"})},
      {{{"image", "cn"}, {"border", true}},
       with_fonts({"form", "form", "form", "form", "form", "Helvetica-Bold", "form", "form", "form",
                   "form"})},
      {{{"image", "none"}, {"show_mark", false}, {"border", true}, {"mark_gradient", {"red", "blue"}}},
       with_fonts({"form"})},
      {{{"image", "cn"}, {"show_mark", false}}, with_fonts({"form"})},
      // With the built-in pictures.
      {json::object(), with_fonts({"form", "form", "form", "form", "form", "mask", "image", "form",
                                   "form", "form"})},
      {{{"always_check", true}, {"image", "none"}},
       with_fonts({"form", "mask", "image", "form", "form", "form", "form", "form", "form"})},
      {{{"show_mark", false}}, with_fonts({"mask", "image", "form"})},
  };
  for (const Case& c : cases) {
    const auto built = build(c.doc);
    EXPECT_EQ(built->kinds(), c.kinds) << c.doc.dump();
    // Numbers are handed out without gaps from 11, so the last object is 10 plus the count: two
    // fonts and seven forms make 9 objects, and top is 19.
    EXPECT_EQ(built->top.number, 10 + c.kinds.size()) << c.doc.dump();  // the last one
    EXPECT_EQ(built->top.generation, 0) << c.doc.dump();
  }
}

TEST(AppearanceObjects, FontsAndForms) {
  // A width and height other than the defaults show which boxes follow the form size. The mark is
  // centred from its 100 x 100 box: (300 - 0.6 x 100) / 2 = 120 and (151 - 0.6 x 100) / 2 = 45.5.
  const auto built = build({{"image", "none"}, {"mark_scale", 0.6}, {"width", 300}, {"height", 151}});
  EXPECT_EQ(built->syntax(11),
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  EXPECT_EQ(built->syntax(12),
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>");
  EXPECT_EQ(built->syntax(kN0), form_dict("0 0 300 151", "<< >>"));
  // n1 and n3 keep a 100 x 100 box whatever the form size; the matrix in FRM scales and places
  // them.
  EXPECT_EQ(built->syntax(kN1), form_dict("0 0 100 100", "<< >>"));
  // n2 names both fonts even though it has no text here.
  EXPECT_EQ(built->syntax(kN2), form_dict("0 0 300 151", "<< /Font << /F1 11 0 R /F2 12 0 R >> >>"));
  EXPECT_EQ(built->syntax(kN3), form_dict("0 0 100 100", "<< >>"));
  // The lower edge of n4 lies at 70, not 0, while its other three edges follow the form size.
  EXPECT_EQ(built->syntax(kN4), form_dict("0 70 300 151", "<< >>"));
  EXPECT_EQ(built->syntax(18),
            form_dict("0 0 300 151",
                      "<< /XObject << /n0 13 0 R /n1 14 0 R /n2 15 0 R /n3 16 0 R /n4 17 0 R >> >>"));
  EXPECT_EQ(built->syntax(19), form_dict("0 0 300 151", "<< /XObject << /FRM 18 0 R >> >>"));
  EXPECT_EQ(built->top, (ObjRef{19, 0}));

  // A layer with nothing to draw is still created and holds a comment line, so the numbers and the
  // names n0 to n4 do not depend on the content.
  for (uint32_t blank : {kN0, kN2, kN3, kN4}) EXPECT_EQ(built->content(blank), "% blank\n");
  EXPECT_EQ(built->content(kN1), glyph_with_fill("1.000 1.000 0.400 rg"));
  // n1 and n3 share one matrix. The unplaced layers get a fixed identity matrix written without
  // decimals, whereas the placed ones print the scale with three decimals and the offset with two.
  EXPECT_EQ(built->content(18),
            "q 1 0 0 1 0 0 cm /n0 Do Q\n"
            "q 0.600 0 0 0.600 120.00 45.50 cm /n1 Do Q\n"
            "q 1 0 0 1 0 0 cm /n2 Do Q\n"
            "q 0.600 0 0 0.600 120.00 45.50 cm /n3 Do Q\n"
            "q 1 0 0 1 0 0 cm /n4 Do Q\n");
  EXPECT_EQ(built->content(19), "q 1 0 0 1 0 0 cm /FRM Do Q\n");
}

TEST(AppearanceObjects, DefaultsWithTheBuiltInLogo) {
  const auto built = build(json::object());
  // F1, F2, n0..n4, soft mask 18, image 19, lg 20, FRM 21, top 22.
  ASSERT_EQ(built->top, (ObjRef{22, 0}));
  for (uint32_t blank : {kN0, kN2, kN3, kN4}) EXPECT_EQ(built->content(blank), "% blank\n");
  EXPECT_EQ(built->content(kN1), glyph_with_fill("1.000 1.000 0.400 rg"));
  EXPECT_EQ(built->content(20), "q 14.00 0 0 14.00 6.00 50.92 cm /Img Do Q\n");
  // The resources name the image, 19, and not its soft mask, 18.
  EXPECT_EQ(built->syntax(20), form_dict("0 0 200 100", "<< /XObject << /Img 19 0 R >> >>"));
  // lg is painted right after n0 and so lies beneath the mark and the text, although its object
  // number comes after n4. Here the mark is centred at (200 - 60) / 2 = 70 and (100 - 60) / 2 =
  // 20.
  EXPECT_EQ(built->content(21),
            "q 1 0 0 1 0 0 cm /n0 Do Q\n"
            "q 1 0 0 1 0 0 cm /lg Do Q\n"
            "q 0.600 0 0 0.600 70.00 20.00 cm /n1 Do Q\n"
            "q 1 0 0 1 0 0 cm /n2 Do Q\n"
            "q 0.600 0 0 0.600 70.00 20.00 cm /n3 Do Q\n"
            "q 1 0 0 1 0 0 cm /n4 Do Q\n");
  // The resource entries follow creation order, not painting order, so lg is listed after n4 here
  // while the content above draws it second.
  EXPECT_EQ(built->syntax(21),
            form_dict("0 0 200 100",
                      "<< /XObject << /n0 13 0 R /n1 14 0 R /n2 15 0 R /n3 16 0 R /n4 17 0 R "
                      "/lg 20 0 R >> >>"));
  EXPECT_EQ(built->content(22), "q 1 0 0 1 0 0 cm /FRM Do Q\n");
}

TEST(AppearanceObjects, BackgroundAndBorder) {
  // mark_dx and mark_dy replace the centred position, which at scale 0.9 would be 55 and 5. The
  // expected "-1.00" pins the rounding: the double nearest to -1.005 is slightly closer to zero
  // than that, so it does not become -1.01.
  const auto built = build({{"image", "none"}, {"bg_color", "white"}, {"border", true},
                            {"border_width", 1.5}, {"mark_dx", -1.005}, {"mark_dy", 2.5}});
  EXPECT_EQ(built->content(kN0), "1.000 1.000 1.000 rg\n0 0 200 100 re\nf\n");
  // bd 18, FRM 19, top 20.
  EXPECT_EQ(built->content(18), "0.000 0.000 0.000 RG\n1.50 w\n0.5 0.5 199 99 re\nS\n");
  EXPECT_EQ(built->syntax(18), form_dict("0 0 200 100", "<< >>"));
  // bd is drawn last, so the border lies on top of the other layers.
  EXPECT_EQ(built->content(19),
            "q 1 0 0 1 0 0 cm /n0 Do Q\n"
            "q 0.900 0 0 0.900 -1.00 2.50 cm /n1 Do Q\n"
            "q 1 0 0 1 0 0 cm /n2 Do Q\n"
            "q 0.900 0 0 0.900 -1.00 2.50 cm /n3 Do Q\n"
            "q 1 0 0 1 0 0 cm /n4 Do Q\n"
            "q 1 0 0 1 0 0 cm /bd Do Q\n");
  EXPECT_EQ(built->syntax(19),
            form_dict("0 0 200 100",
                      "<< /XObject << /n0 13 0 R /n1 14 0 R /n2 15 0 R /n3 16 0 R /n4 17 0 R "
                      "/bd 18 0 R >> >>"));

  // An odd size with values that are awkward to round. The border rectangle is inset by 0.5 on
  // each side whatever the line width, so 31 x 7 gives 30 x 6, just as 200 x 100 gave 199 x 99
  // with a width of 1.5.
  const auto colored = build({{"image", "none"}, {"width", 31}, {"height", 7},
                              {"bg_color", {0.1225, 0.5, 1}}, {"border", true},
                              {"border_color", "#ff8000"}, {"border_width", 0.125}});
  EXPECT_EQ(colored->content(kN0), "0.122 0.500 1.000 rg\n0 0 31 7 re\nf\n");
  // 0x80 is 128 / 255 = 0.50196, printed as 0.502. A width of 0.125 is exactly halfway between two
  // printable values and comes out as the even one, 0.12.
  EXPECT_EQ(colored->content(18), "1.000 0.502 0.000 RG\n0.12 w\n0.5 0.5 30 6 re\nS\n");
}

// ---- The mark ----------------------------------------------------------------

TEST(AppearanceMark, SolidColour) {
  const auto built = build({{"image", "none"}, {"mark_color", "red"}});
  const std::string mark = built->content(kN1);
  EXPECT_EQ(mark, glyph_with_fill("1.000 0.000 0.000 rg"));
  // The new fill line has 20 characters in place of 10, so the stream has 639 bytes and nothing
  // else in the glyph has changed length.
  EXPECT_EQ(mark.size(), 629u - 10 + 20);
  EXPECT_NE(mark.find("\n1.2 w\n1.000 0.000 0.000 rg\n287 318 m\n"), std::string::npos);
  // Unlike the other streams, the glyph ends without a newline.
  EXPECT_EQ(mark.back(), 'Q');
}

TEST(AppearanceMark, GradientWithTwoColours) {
  const auto built =
      build({{"image", "none"}, {"mark_gradient", {"nope", {255, 128, 0}, "white"}}});
  // n0 13, pattern 14, n1 15.
  EXPECT_EQ(built->syntax(14),
            "<< /Type /Pattern /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceRGB "
            "/Coords [0.0 0.0 0.0 100.0] /Function << /FunctionType 2 /Domain [0.0 1.0] "
            "/C0 [1.0 0.5019607843137255 0.0] /C1 [1.0 1.0 1.0] /N 1.0 >> "
            "/Extend [true true] >> >>");
  // The pattern colour space has to be selected before scn can name P0, and P0 is looked up in the
  // resources of n1 itself, checked next.
  EXPECT_EQ(built->content(15), glyph_with_fill("/Pattern cs /P0 scn"));
  EXPECT_EQ(built->syntax(15), form_dict("0 0 100 100", "<< /Pattern << /P0 14 0 R >> >>"));
}

TEST(AppearanceMark, GradientWithMoreColoursStitches) {
  // Neighbouring pieces share a colour, the C1 of one being the C0 of the next, so the gradient
  // has no jump at a bound. The name "green" gives exactly 0.5, not 128 / 255.
  const std::string red_green = "/C0 [1.0 0.0 0.0] /C1 [0.0 0.5 0.0] /N 1.0";
  const std::string green_blue = "/C0 [0.0 0.5 0.0] /C1 [0.0 0.0 1.0] /N 1.0";
  const std::string blue_black = "/C0 [0.0 0.0 1.0] /C1 [0.0 0.0 0.0] /N 1.0";
  auto exponential = [](const std::string& colours) {
    return "<< /FunctionType 2 /Domain [0.0 1.0] " + colours + " >>";
  };
  struct Case {
    json colours;
    std::string function;
  };
  // With n colours there are n - 1 functions, n - 2 bounds at equal distances and one "0.0 1.0"
  // pair in Encode per function. Four colours give three functions with bounds at 1/3 and 2/3,
  // printed with single-precision digits.
  const Case cases[] = {
      {{"red", "green", "blue"},
       "<< /FunctionType 3 /Domain [0.0 1.0] /Functions [" + exponential(red_green) + " " +
           exponential(green_blue) + "] /Bounds [0.5] /Encode [0.0 1.0 0.0 1.0] >>"},
      {{"red", "green", "blue", "black"},
       "<< /FunctionType 3 /Domain [0.0 1.0] /Functions [" + exponential(red_green) + " " +
           exponential(green_blue) + " " + exponential(blue_black) +
           "] /Bounds [0.33333334 0.6666667] /Encode [0.0 1.0 0.0 1.0 0.0 1.0] >>"},
  };
  for (const Case& c : cases) {
    const auto built = build({{"image", "none"}, {"mark_gradient", c.colours}});
    EXPECT_EQ(built->syntax(14),
              "<< /Type /Pattern /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceRGB "
              "/Coords [0.0 0.0 0.0 100.0] /Function " +
                  c.function + " /Extend [true true] >> >>")
        << c.colours;
  }
}

TEST(AppearanceMark, OneGradientColourFillsSolid) {
  // 3 is no colour, so one gradient colour remains. It is the same blue as mark_color, so the
  // expected fill holds whichever of the two supplies it.
  const auto built = build({{"image", "none"}, {"mark_gradient", {"blue", 3}}, {"mark_color", "#00f"}});
  // Two fonts and seven forms; a pattern would make it ten.
  EXPECT_EQ(built->kinds().size(), 9u);  // no pattern
  EXPECT_EQ(built->content(kN1), glyph_with_fill("0.000 0.000 1.000 rg"));
}

TEST(AppearanceMark, CheckMarkPicture) {
  // always_check prevails over both other options: the layers are built although show_mark is
  // false, and the picture takes the place where the gradient's pattern would be.
  const auto built = build({{"image", "none"}, {"always_check", true}, {"show_mark", false},
                            {"mark_gradient", {"red", "blue"}}});
  // n0 13, soft mask 14, image 15, n1 16.
  EXPECT_NE(built->syntax(15).find("/Width 1024 /Height 1024"), std::string::npos);
  // A PDF image fills the unit square, so this matrix stretches it over the whole 100 x 100 box of
  // n1.
  EXPECT_EQ(built->content(16), "q 100 0 0 100 0 0 cm /Tk Do Q\n");
  EXPECT_EQ(built->syntax(16), form_dict("0 0 100 100", "<< /XObject << /Tk 15 0 R >> >>"));
}

// ---- Text ------------------------------------------------------------------

struct TextCase {
  json doc;
  // The complete expected content of the stream that holds the text: n2 in the text cases, lg in
  // the name box cases.
  std::string block;
};

TEST(AppearanceText, Lines) {
  const json at_10{{"image", "none"}, {"font_size", 10}, {"text_dx", 5}, {"text_top", 50}};
  // Merges a case's own keys over the common ones. update() overwrites, so a case can also change
  // a common key, as the one with text_dx 0 does.
  auto doc = [&](json extra) {
    json merged = at_10;
    merged.update(extra);
    return merged;
  };
  // Baselines lie 1.2 x the font size apart, so at size 10 they go 50, 38, 26. A segment starts
  // where the previous one ends, measured with the regular Helvetica widths: "x " is 0.778 em, so
  // "Ann" starts at 5 + 7.78 = 12.78. A bold segment counts 1.07 times its regular width: "Ann" is
  // 1.779 em, so " y" starts at 12.78 + 17.79 x 1.07 = 31.82. The empty line below a name is
  // written as "()", unlike an empty body line.
  const TextCase cases[] = {
      // Name line, style 21: the name starts 10 x 8.781 after x.
      {{{"image", "none"}, {"cn", "Jane Doe"}, {"font_size", 10}},
       "0.000 0.000 0.000 rg\nBT\n"
       "/F1 10.00 Tf\n1 0 0 1 2.00 58.00 Tm\n(Digitally Signed by: )Tj\n"
       "/F2 10.00 Tf\n1 0 0 1 89.81 58.00 Tm\n(Jane Doe)Tj\n"
       "/F1 10.00 Tf\n1 0 0 1 2.00 46.00 Tm\n()Tj\n"
       "ET\n"},
      // A heading of one space: the name alone, all bold.
      {doc({{"cn", "Jane Doe"}, {"heading", " "}, {"text_color", "blue"}}),
       "0.000 0.000 1.000 rg\nBT\n"
       "/F2 10.00 Tf\n1 0 0 1 5.00 50.00 Tm\n(Jane Doe)Tj\n"
       "/F1 10.00 Tf\n1 0 0 1 5.00 38.00 Tm\n()Tj\n"
       "ET\n"},
      // Escaping.
      {doc({{"text", "a(b)c\\d"}}),
       "0.000 0.000 0.000 rg\nBT\n/F1 10.00 Tf\n1 0 0 1 5.00 50.00 Tm\n(a\\(b\\)c\\\\d)Tj\nET\n"},
      // Body: an empty line writes nothing but takes its place; bold moves
      // the next segment 7 % further.
      {doc({{"body", "a\n\nx *Ann* y"}}),
       "0.000 0.000 0.000 rg\nBT\n"
       "/F1 10.00 Tf\n1 0 0 1 5.00 50.00 Tm\n(a)Tj\n"
       "/F1 10.00 Tf\n1 0 0 1 5.00 26.00 Tm\n(x )Tj\n"
       "/F2 10.00 Tf\n1 0 0 1 12.78 26.00 Tm\n(Ann)Tj\n"
       "/F1 10.00 Tf\n1 0 0 1 31.82 26.00 Tm\n( y)Tj\n"
       "ET\n"},
      // WinAnsi characters beyond ASCII keep the standard fonts.
      {doc({{"body", "\u00e6*\u00eb*\u201cx\u201d"}, {"text_dx", 0}}),
       "0.000 0.000 0.000 rg\nBT\n"
       "/F1 10.00 Tf\n1 0 0 1 0.00 50.00 Tm\n(\xE6)Tj\n"
       "/F2 10.00 Tf\n1 0 0 1 8.89 50.00 Tm\n(\xEB)Tj\n"
       "/F1 10.00 Tf\n1 0 0 1 14.84 50.00 Tm\n(\x93x\x94)Tj\n"
       "ET\n"},
      {doc({{"text", "Zo\u00eb \u00c5ke \u20ac"}}),
       "0.000 0.000 0.000 rg\nBT\n/F1 10.00 Tf\n1 0 0 1 5.00 50.00 Tm\n(Zo\xEB \xC5ke \x80)Tj\nET\n"},
      // Negative positions keep their sign.
      {doc({{"text", "-"}, {"text_dx", -1.234}, {"text_top", -0.5}}),
       "0.000 0.000 0.000 rg\nBT\n/F1 10.00 Tf\n1 0 0 1 -1.23 -0.50 Tm\n(-)Tj\nET\n"},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(build(c.doc)->content(kN2), c.block) << c.doc.dump();
  }
}

// A character outside WinAnsi puts all text in an embedded Type0 font (its
// dictionary takes the number the two standard fonts had), shown as glyph
// codes; bold is stroked.
TEST(AppearanceText, OutsideWinAnsiUsesAnEmbeddedFont) {
  const auto built = build({{"image", "none"}, {"font_size", 10}, {"text_dx", 5}, {"text_top", 50},
                            {"body", "\u0141ukasz *\u00c5*"}});
  // With one font dictionary instead of two, the layers move down by one number: n0 is 12 and n2
  // is 14, hence kN2 - 1 below.
  const std::string font = built->syntax(11);
  EXPECT_NE(font.find("/Subtype /Type0"), std::string::npos) << font;
  EXPECT_NE(font.find("/Encoding /Identity-H"), std::string::npos) << font;
  EXPECT_NE(font.find("/ToUnicode"), std::string::npos) << font;
  const std::string text = built->content(kN2 - 1);
  // rfind with position 0 tests for a prefix. The stroke colour RG is set along with the fill
  // colour rg because bold text is also stroked.
  EXPECT_EQ(text.rfind("0.000 0.000 0.000 rg\n0.000 0.000 0.000 RG\nBT\n1 0 0 1 5.00 50.00 Tm\n/U0 10.00 Tf\n[<", 0), 0u)
      << text;
  // Text rendering mode 2 fills and then strokes the glyphs; the line width is 0.30 at size 10.
  EXPECT_NE(text.find("2 Tr 0.30 w\n/U0 10.00 Tf\n[<"), std::string::npos) << text;
  // The switch covers the whole text: the bold letter alone would fit WinAnsi, yet it is shown
  // with U0 too.
  EXPECT_EQ(text.find("/F1"), std::string::npos) << text;
}

TEST(AppearanceText, StyleOfAHandMadeLineAndItsLength) {
  // Valid options come from the reader first, and the text fields are then overwritten directly,
  // which gives combinations of lines and styles without going through JSON.
  AppearanceOptions options = layout({{"image", "none"}});
  options.lines = {"Zo\u00eb Ann", "ab", "cd"};
  options.line_styles = {4, 2, 0};
  options.font_size = 10;
  options.text_x = 1;
  options.text_top = 40;
  // Style 4: "Zoë " regular, then "Ann" bold at 1 + 10 x 2.001; a style at
  // the length is all regular; style 0 is all bold.
  EXPECT_EQ(build_options(options)->content(kN2),
            "0.000 0.000 0.000 rg\nBT\n"
            "/F1 10.00 Tf\n1 0 0 1 1.00 40.00 Tm\n(Zo\xEB )Tj\n"
            "/F2 10.00 Tf\n1 0 0 1 21.01 40.00 Tm\n(Ann)Tj\n"
            "/F1 10.00 Tf\n1 0 0 1 1.00 28.00 Tm\n(ab)Tj\n"
            "/F2 10.00 Tf\n1 0 0 1 1.00 16.00 Tm\n(cd)Tj\n"
            "ET\n");
}

// ---- Name box --------------------------------------------------------------

TEST(AppearanceNameBox, SizeAndLines) {
  // 60 x 68: size 15 (0.3 x 68 limited to 15), wrapped at 3.68 em; "Ann Lee"
  // is 3.725 em, so every name takes one line per word. Up to three lines
  // fit at 17.25; four shrink to fill the 68 exactly.
  const TextCase cases[] = {
      {{{"cn", "Ann Lee Ken"}},
       "0.13 0.13 0.13 rg\nBT\n"
       "/F2 15.00 Tf\n1 0 0 1 22.66 54.88 Tm\n(Ann)Tj\n"
       "/F2 15.00 Tf\n1 0 0 1 23.49 37.63 Tm\n(Lee)Tj\n"
       "/F2 15.00 Tf\n1 0 0 1 22.66 20.38 Tm\n(Ken)Tj\n"
       "ET\n"},
      {{{"cn", "Ann Lee Ken Roe"}},
       "0.13 0.13 0.13 rg\nBT\n"
       "/F2 14.78 Tf\n1 0 0 1 22.85 63.22 Tm\n(Ann)Tj\n"
       "/F2 14.78 Tf\n1 0 0 1 23.67 46.22 Tm\n(Lee)Tj\n"
       "/F2 14.78 Tf\n1 0 0 1 22.85 29.22 Tm\n(Ken)Tj\n"
       "/F2 14.78 Tf\n1 0 0 1 22.44 12.22 Tm\n(Roe)Tj\n"
       "ET\n"},
      {{{"cn", ""}}, "0.13 0.13 0.13 rg\nBT\n/F2 15.00 Tf\n1 0 0 1 36.00 37.63 Tm\n()Tj\nET\n"},
  };
  for (const TextCase& c : cases) {
    json doc = c.doc;
    doc["image"] = "cn";
    // The block of lines is centred on the middle of the box, y = 10.001 + 34 = 44.001, and each
    // baseline lies one font size below the top of its line. Three lines of 17.25 reach up to
    // 44.001 + 25.875 = 69.876, so the first baseline is 54.88. Four lines would need 69, so the
    // size becomes 15 x 68 / 69 = 14.78 and the spacing 17.
    doc["image_rect"] = {6, 10.001, 60, 68};
    const auto built = build(doc);
    // lg follows n0..n4 and the extra bold font 18.
    EXPECT_EQ(built->content(19), c.block) << doc.dump();
    // The name box has a bold font object of its own, equal to object 12. Inside lg the name F2
    // therefore means 18, while in n2 it means 12.
    EXPECT_EQ(built->syntax(18), built->syntax(12));
    EXPECT_EQ(built->syntax(19), form_dict("0 0 200 100", "<< /Font << /F2 18 0 R >> >>"));
  }
}

TEST(AppearanceNameBox, SmallBoxesStartAtSizeSeven) {
  // 0.3 x 6 gives 7; one line of 8.05 is too high for 6, so the size
  // becomes 7 x 6 / 8.05 and the line fills the height.
  const auto built = build({{"image", "cn"}, {"cn", "Al"}, {"image_rect", {0, 0, 100, 6}}});
  // The size is 5.217, so the baseline is 6 - 5.217 = 0.78. "Al" is 0.889 em wide and starts at 50
  // - 5.217 x 0.889 / 2 = 47.68.
  EXPECT_EQ(built->content(19),
            "0.13 0.13 0.13 rg\nBT\n/F2 5.22 Tf\n1 0 0 1 47.68 0.78 Tm\n(Al)Tj\nET\n");
}

// ---- Flat appearance -------------------------------------------------------

TEST(AppearanceFlat, OneFormDrawsEverything) {
  // The mark options are set on purpose alongside show_mark false: they must leave no trace, not
  // even a pattern object, so the form directly follows the fonts as 13.
  const auto built = build({{"show_mark", false}, {"image", "none"}, {"bg_color", "white"},
                            {"border", true}, {"mark_color", "red"}, {"mark_gradient", {"red", "blue"}},
                            {"text", "Hi"}, {"font_size", 10}, {"text_dx", 5}, {"text_top", 50}});
  ASSERT_EQ(built->top, (ObjRef{13, 0}));
  // The same pieces that fill n0, n2 and bd in the layered build, joined in that order in one
  // stream, so the border is painted over the text.
  EXPECT_EQ(built->content(13),
            "1.000 1.000 1.000 rg\n0 0 200 100 re\nf\n"
            "0.000 0.000 0.000 rg\nBT\n/F1 10.00 Tf\n1 0 0 1 5.00 50.00 Tm\n(Hi)Tj\nET\n"
            "0.000 0.000 0.000 RG\n1.00 w\n0.5 0.5 199 99 re\nS\n");
  EXPECT_EQ(built->syntax(13), form_dict("0 0 200 100", "<< /Font << /F1 11 0 R /F2 12 0 R >> >>"));

  // Missing background and border write nothing at all; the single comment line stands for the
  // empty text.
  const auto bare = build({{"show_mark", false}, {"image", "none"}});
  EXPECT_EQ(bare->content(13), "% blank\n");
}

TEST(AppearanceFlat, NameBoxBeforeTheText) {
  // The same name and box as in the first case of SizeAndLines, so the name box block has the same
  // coordinates. It comes before the text here, and both use the form's single F2, which is why no
  // second bold font is made.
  const auto built = build({{"show_mark", false}, {"image", "cn"}, {"cn", "Ann Lee Ken"},
                            {"image_rect", {6, 10.001, 60, 68}}, {"heading", " "}});
  ASSERT_EQ(built->top, (ObjRef{13, 0}));
  // Text x 8 + 6 + 60; one name line of 6.19 em and the separator at 14.
  EXPECT_EQ(built->content(13),
            "0.13 0.13 0.13 rg\nBT\n"
            "/F2 15.00 Tf\n1 0 0 1 22.66 54.88 Tm\n(Ann)Tj\n"
            "/F2 15.00 Tf\n1 0 0 1 23.49 37.63 Tm\n(Lee)Tj\n"
            "/F2 15.00 Tf\n1 0 0 1 22.66 20.38 Tm\n(Ken)Tj\n"
            "ET\n"
            "0.000 0.000 0.000 rg\nBT\n"
            "/F2 14.00 Tf\n1 0 0 1 74.00 54.00 Tm\n(Ann Lee Ken)Tj\n"
            "/F1 14.00 Tf\n1 0 0 1 74.00 37.20 Tm\n()Tj\n"
            "ET\n");
  EXPECT_EQ(built->syntax(13), form_dict("0 0 200 100", "<< /Font << /F1 11 0 R /F2 12 0 R >> >>"));
}

TEST(AppearanceFlat, Logo) {
  const auto built = build({{"show_mark", false}});
  // Soft mask 13, image 14, form 15.
  ASSERT_EQ(built->top, (ObjRef{15, 0}));
  // The picture is placed with the same matrix as lg in the layered build, and the empty text
  // still adds its comment line after it.
  EXPECT_EQ(built->content(15), "q 14.00 0 0 14.00 6.00 50.92 cm /Img Do Q\n% blank\n");
  EXPECT_EQ(built->syntax(15),
            form_dict("0 0 200 100",
                      "<< /Font << /F1 11 0 R /F2 12 0 R >> /XObject << /Img 14 0 R >> >>"));
}

// ---- Form XObjects ---------------------------------------------------------

TEST(AppearanceForms, AddFormXObject) {
  // With 41 as the highest number in use, the new form must become 42.
  pdf::ObjectTable objects(41);
  // The resources are written as given: object 3 was never added to this table, and the form is
  // made all the same. The box may start at a negative coordinate.
  const ObjRef ref = add_form_xobject(objects, "0 g\n", {-5, 0, 7, 9},
                                      pdf::Dict{{"XObject", pdf::Dict{{"A", ObjRef{3, 0}}}}});
  EXPECT_EQ(ref, (ObjRef{42, 0}));
  const auto& stream = std::get<pdf::Stream>(*objects.find(ref));
  EXPECT_EQ(pdf::serialize(stream.dict), form_dict("-5 0 7 9", "<< /XObject << /A 3 0 R >> >>"));
  EXPECT_EQ(as_text(stream.data), "0 g\n");
}

}  // namespace
}  // namespace ovlix
