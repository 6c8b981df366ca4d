// The appearance as the options describe it: colours, text measuring and
// wrapping, the text lines and the layout of the box.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "options/appearance_reader.h"
#include "options/color_value.h"
#include "appearance/text_metrics.h"

namespace ovlix {
namespace {

using nlohmann::json;

// Builds the options and reports a failure together with the document. On failure the caller gets
// default options, so the test runs on rather than reading a result that is not there.
AppearanceOptions layout(const json& doc) {
  auto options = build_appearance_options(doc);
  EXPECT_TRUE(options.ok()) << doc.dump() << " -> " << options.message();
  return options.ok() ? std::move(options).value() : AppearanceOptions{};
}

// Layout without the built-in logo.
AppearanceOptions layout_without_logo(json doc) {
  // Replaces any image the document names. The document must be a JSON object or null, because a
  // string key cannot be set on an array or a plain value.
  doc["image"] = "none";
  return layout(doc);
}

// ---- Colours ---------------------------------------------------------------

TEST(Colors, AcceptedForms) {
  struct Case {
    json value;
    RgbColor expected;
  };
  // Strings are matched without regard to case or surrounding space, and leading "#" signs are
  // dropped. Three hex digits are doubled: "f80" is read as ff8800, and 0x88 is 136. In an array,
  // one component above 1 makes all three count as 0..255, so 2 next to "x" and null gives 2/255,
  // with the non-numbers as 0. Negative components are kept as they are.
  const Case cases[] = {
      {"#0F0", {0, 1, 0}},
      {"00ff00", {0, 1, 0}},
      {"Green ", {0, 0.5, 0}},
      {"\t WHITE\u3000", {1, 1, 1}},
      {"orange", {1, 0.65, 0}},
      {"grey", {0.5, 0.5, 0.5}},
      {"##f80", {1, 136 / 255.0, 0}},
      {"#FfEe01", {1, 238 / 255.0, 1 / 255.0}},
      {json::array({0, 255, 0}), {0, 1, 0}},
      {json::array({255, 128, 0}), {1, 128 / 255.0, 0}},
      {json::array({1, 0.5, 0}), {1, 0.5, 0}},
      {json::array({1, 1, 1}), {1, 1, 1}},  // nothing above 1: kept as 0..1
      {json::array({"x", 2, nullptr}), {0, 2 / 255.0, 0}},
      {json::array({-0.5, 0.25, 0}), {-0.5, 0.25, 0}},
  };
  for (const Case& c : cases) {
    const auto color = parse_color(c.value);
    // Must stop the test here, since the next lines read the value.
    ASSERT_TRUE(color.has_value()) << c.value.dump();
    EXPECT_DOUBLE_EQ(color->red, c.expected.red) << c.value.dump();
    EXPECT_DOUBLE_EQ(color->green, c.expected.green) << c.value.dump();
    EXPECT_DOUBLE_EQ(color->blue, c.expected.blue) << c.value.dump();
  }
}

TEST(Colors, RejectedForms) {
  // Hex colours need exactly three or six digits once the "#" signs are gone, and a space after
  // "#" is not skipped. Arrays need exactly three entries. Other JSON types are no colour at all.
  const json rejected[] = {"#0f0f0", "purple", "", "#", "###", "0f", "ggg", "12345g",
                           "\u00e90",  // three bytes, not three hex digits
                           "# 0f0", json::array({1, 0}), json::array({1, 0, 0, 0}),
                           5, true, nullptr, json::object({{"r", 1}})};
  for (const json& value : rejected) EXPECT_FALSE(parse_color(value).has_value()) << value.dump();
}

// ---- Text measuring and WinAnsi bytes --------------------------------------

TEST(TextMetrics, HelveticaWidths) {
  struct Case {
    const char* text;
    double em;
  };
  const Case cases[] = {
      {"", 0},
      {" ", 0.278},
      {"A", 0.667},
      {"W", 0.944},
      {"a", 0.556},
      {"i", 0.222},
      {"m", 0.833},
      {"'", 0.191},
      {"`", 0.333},
      {"@", 1.015},
      {"\"#%", 0.355 + 0.556 + 0.889},
      {"{|}~", 0.334 + 0.260 + 0.334 + 0.584},
      {"^_*", 0.469 + 0.556 + 0.389},
      {"\t", 0.5},  // ASCII control characters
      {"Zo\u00eb", 0.611 + 0.556 + 0.556},
      {"\u00e9\u00fc\u00df", 0.556 + 0.556 + 0.611},
      {"\u20ac\u201c\u2013\u2014", 0.556 + 0.333 + 0.556 + 1.0},
      {"\u00c6\u00e6\u0152\u0153\u00d7\u00a0", 1.0 + 0.889 + 1.0 + 0.944 + 0.584 + 0.278},
      {"\u2022\u2026\u2122\u0178\u00bf", 0.350 + 1.0 + 1.0 + 0.667 + 0.611},
      // Drawn as "?": measured as "?".
      {"\u0141", 0.556},
      {"\u65e5\u672c", 1.112},
      {"\u0081", 0.556},
  };
  // The sums are floating-point, so they are compared with a tiny tolerance rather than exactly.
  for (const Case& c : cases) EXPECT_NEAR(text_width_em(c.text), c.em, 1e-12) << c.text;
}

TEST(TextMetrics, WinAnsiBytes) {
  struct Case {
    const char* text;
    std::string bytes;
  };
  // One character gives one byte, however long its UTF-8 form is: U+65E5 takes three bytes and
  // U+1F600 four, yet each becomes a single "?". The expected bytes skip 81, 8D, 8F, 90 and 9D,
  // which have no character in this encoding.
  const Case cases[] = {
      {"plain (ASCII)\t\\", "plain (ASCII)\t\\"},
      {"Zo\u00eb", "\x5A\x6F\xEB"},
      {"\u0141ukasz", "?ukasz"},
      {"\u00a0\u00ff", "\xA0\xFF"},
      {"\u20ac\u201a\u0192\u201e\u2026\u2020\u2021\u02c6\u2030\u0160\u2039\u0152\u017d",
       "\x80\x82\x83\x84\x85\x86\x87\x88\x89\x8A\x8B\x8C\x8E"},
      {"\u2018\u2019\u201c\u201d\u2022\u2013\u2014\u02dc\u2122\u0161\u203a\u0153\u017e\u0178",
       "\x91\x92\x93\x94\x95\x96\x97\x98\x99\x9A\x9B\x9C\x9E\x9F"},
      // C1 controls are not the WinAnsi characters at those codes.
      {"\u0080\u0081\u009f", "???"},
      {"\u65e5\U0001F600x", "??x"},
  };
  for (const Case& c : cases) EXPECT_EQ(to_win_ansi(c.text), c.bytes) << c.text;
}

TEST(TextMetrics, WrapWords) {
  struct Case {
    std::string text;
    double max_em;
    std::vector<std::string> lines;
  };
  // Runs of white space, including the no-break space and U+2003, separate words and come back as
  // one plain space. Empty text gives one empty line and not an empty list. The widths are regular
  // Helvetica: "Wolfgang Amadeus Mozart" is 12.06 em, so 12.05 pushes the last word to a second
  // line.
  const Case cases[] = {
      {"", 5, {""}},
      {" \t\u3000", 5, {" \t\u3000"}},  // no word: the whole text
      {"a b", 100, {"a b"}},
      {"  a \t\n b\u00a0\u2003c  ", 100, {"a b c"}},
      // "ii ii" is 1.166 em: it fits exactly at 1.166, not below.
      {"ii ii", 1.166, {"ii ii"}},
      {"ii ii", 1.165, {"ii", "ii"}},
      // A word wider than the width stands alone and is not broken.
      {"a WWWWW b", 2, {"a", "WWWWW", "b"}},
      {"WWWWW", 1, {"WWWWW"}},
      {"Wolfgang Amadeus Mozart", 12.05, {"Wolfgang Amadeus", "Mozart"}},
      {"Wolfgang Amadeus Mozart", 12.06, {"Wolfgang Amadeus Mozart"}},
  };
  for (const Case& c : cases) EXPECT_EQ(wrap_words(c.text, c.max_em), c.lines) << c.text;
}

TEST(TextMetrics, SplitBold) {
  struct Case {
    const char* line;
    std::vector<TextSegment> segments;
  };
  // Each star switches between regular and bold, starting with regular, and needs no partner: in
  // "a*b*c*d" the third star leaves "d" bold. Empty pieces are left out of the result but still
  // switch the style, which is why "**a" ends up regular.
  const Case cases[] = {
      {"", {}},
      {"plain", {{"plain", false}}},
      {"Signed by *Ann* today", {{"Signed by ", false}, {"Ann", true}, {" today", false}}},
      {"*Ann*", {{"Ann", true}}},
      {"a*", {{"a", false}}},
      {"**a", {{"a", false}}},  // empty pieces still count
      {"*", {}},
      {"a*b*c*d", {{"a", false}, {"b", true}, {"c", false}, {"d", true}}},
  };
  for (const Case& c : cases) EXPECT_EQ(split_bold(c.line), c.segments) << c.line;
}

TEST(TextMetrics, StyledSegmentsAndTheirWidth) {
  struct Case {
    const char* line;
    int64_t style;
    std::vector<TextSegment> segments;
    double em;
  };
  const Case cases[] = {
      {"", kRegularLineStyle, {{"", false}}, 0},
      {"ab", kRegularLineStyle, {{"ab", false}}, 1.112},
      {"ab", 2, {{"ab", false}}, 1.112},  // a style at the length: all regular
      {"ab", 7, {{"ab", false}}, 1.112},
      {"ab", 0, {{"ab", true}}, 1.112 * 1.07},
      {"Zo\u00eb Ann", 4, {{"Zo\u00eb ", false}, {"Ann", true}}, 2.001 + 1.779 * 1.07},
      {"x *Ann* y", kBodyLineStyle, {{"x ", false}, {"Ann", true}, {" y", false}},
       0.778 + 1.779 * 1.07 + 0.778},
  };
  for (const Case& c : cases) {
    const auto segments = styled_segments(c.line, c.style);
    EXPECT_EQ(segments, c.segments) << c.line << " " << c.style;
    EXPECT_NEAR(segments_width_em(segments), c.em, 1e-12) << c.line << " " << c.style;
  }
}

TEST(TextMetrics, LinesAndCharacters) {
  // A newline ends a line rather than starting another, so text ending in one adds no empty last
  // line. "\r" is removed only directly before "\n"; alone it stays part of the text.
  EXPECT_EQ(split_lines("a\r\nb\n"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(split_lines("\n"), (std::vector<std::string>{""}));
  EXPECT_EQ(split_lines("a\n\nb"), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(split_lines("a\rb\r"), (std::vector<std::string>{"a\rb\r"}));
  // Characters are code points: the name and the emoji make 4, although they take eight bytes in
  // UTF-8.
  EXPECT_EQ(char_count("Zo\u00eb\U0001F600"), 4u);
  EXPECT_EQ(first_chars("Zo\u00eb!", 3), "Zo\u00eb");
  EXPECT_EQ(first_chars("ab", 5), "ab");
  EXPECT_EQ(trim_space("\u3000 a b\u00a0\t"), "a b");
  EXPECT_EQ(trim_space(" \u2028 "), "");
}

// ---- Options and layout ----------------------------------------------------

TEST(AppearanceLayout, DefaultsWithTheBuiltInLogo) {
  // All of these must lead to the same layout. A document that is not an object counts as having
  // no options. The boolean false is not a string and "None" is not the lower-case "none", so
  // neither of them turns the logo off.
  for (const json& doc : {json::object(), json::array({1}), json("x"), json({{"image", "logo"}}),
                          json({{"image", false}}), json({{"image", "None"}})}) {
    const AppearanceOptions o = layout(doc);
    ASSERT_NE(o.picture, nullptr) << doc.dump();
    EXPECT_EQ(o.picture->width, 500u);
    EXPECT_EQ(o.picture->height, 500u);
    EXPECT_EQ(o.width, 200);
    EXPECT_EQ(o.height, 100);
    EXPECT_TRUE(o.lines.empty());
    EXPECT_FALSE(o.name_box_text.has_value());
    // P = min(68, 76) = 68, so text x = 8 + 6 + 68; with no lines the size is
    // min(68 / 1.2, 112 / 0.001), limited to 14.
    EXPECT_DOUBLE_EQ(o.text_x, 82);
    EXPECT_DOUBLE_EQ(o.font_size, 14);
    EXPECT_DOUBLE_EQ(o.text_top, 54);
    ASSERT_TRUE(o.picture_rect.has_value());
    EXPECT_DOUBLE_EQ(o.picture_rect->x, 6);
    // With no lines the block is still one line high. It runs from 0.22 of the size below the
    // baseline, 54 - 3.08 = 50.92, to 0.78 above it, 64.92, which leaves 14 for the square logo.
    EXPECT_NEAR(o.picture_rect->y, 50.92, 1e-9);
    EXPECT_NEAR(o.picture_rect->width, 14, 1e-9);
    EXPECT_NEAR(o.picture_rect->height, 14, 1e-9);
    EXPECT_DOUBLE_EQ(o.mark_scale, 0.6);
    // The mark is 100 units wide and high before scaling and sits in the middle of the box: (200 -
    // 60) / 2 = 70 across and (100 - 60) / 2 = 20 up.
    EXPECT_DOUBLE_EQ(o.mark_x, 70);
    EXPECT_DOUBLE_EQ(o.mark_y, 20);
    EXPECT_EQ(o.mark_color, (RgbColor{1, 1, 0.4}));
    EXPECT_EQ(o.text_color, (RgbColor{0, 0, 0}));
    EXPECT_EQ(o.border_color, (RgbColor{0, 0, 0}));
    EXPECT_DOUBLE_EQ(o.border_width, 1.0);
    EXPECT_FALSE(o.background.has_value());
    EXPECT_FALSE(o.mark_gradient.has_value());
    EXPECT_TRUE(o.show_mark);
    EXPECT_FALSE(o.always_check);
    EXPECT_FALSE(o.border);
  }
}

TEST(AppearanceLayout, LogoTextWidthAndWidePictures) {
  // T = 200 - 82 - 6 = 112 limits the size of a 9.44 em line.
  const AppearanceOptions wide_line = layout({{"body", "WWWWWWWWWW"}});
  // Ten W of 0.944 em make 9.44 em, so the size is about 11.86. That is below the limit of 14, so
  // here the width decides.
  EXPECT_DOUBLE_EQ(wide_line.font_size, 112 / 9.44);

  // A flat box: the logo is limited to 0.38 W and keeps its proportions.
  const AppearanceOptions flat = layout({{"width", 100}, {"height", 400}, {"font_size", 100}});
  // A = 272, P = min(272, 38): text x = 4 + 3 + 38.
  EXPECT_DOUBLE_EQ(flat.text_x, 45);
  ASSERT_TRUE(flat.picture_rect.has_value());
  // Block: top 172, bottom 172 - 22 = 150, height 100; the 38-unit square is
  // centred on it.
  EXPECT_DOUBLE_EQ(flat.picture_rect->width, 38);
  EXPECT_DOUBLE_EQ(flat.picture_rect->height, 38);
  EXPECT_DOUBLE_EQ(flat.picture_rect->x, 3);
  EXPECT_DOUBLE_EQ(flat.picture_rect->y, 150 + 31);
}

TEST(AppearanceLayout, PictureChoice) {
  struct Case {
    json image;
    bool name_mode;
  };
  // The string "false" turns the picture off, unlike the boolean tested above. With "cn" there is
  // no picture either, but a box for the name takes its place, so the mark is scaled to 0.6 as it
  // is beside a logo.
  const Case cases[] = {{"", false}, {"none", false}, {"false", false}, {"cn", true}};
  for (const Case& c : cases) {
    const AppearanceOptions o = layout({{"image", c.image}});
    EXPECT_EQ(o.picture, nullptr) << c.image;
    EXPECT_EQ(o.name_box_text.has_value(), c.name_mode) << c.image;
    EXPECT_EQ(o.picture_rect.has_value(), c.name_mode) << c.image;
    EXPECT_DOUBLE_EQ(o.mark_scale, c.name_mode ? 0.6 : 0.9) << c.image;
    EXPECT_DOUBLE_EQ(o.mark_x, c.name_mode ? 70 : 55) << c.image;
    EXPECT_DOUBLE_EQ(o.mark_y, c.name_mode ? 20 : 5) << c.image;
    // The name box is 60 wide, and the text starts after it and its margins at 74. With nothing on
    // the left the text starts at 2.
    EXPECT_DOUBLE_EQ(o.text_x, c.name_mode ? 8 + 6 + 60 : 2) << c.image;
  }
}

TEST(AppearanceLayout, NameModeWithoutNameHasAnEmptyNameBox) {
  const AppearanceOptions o = layout({{"image", "cn"}, {"cn", ""}});
  // Compares an optional with a string, so it also requires that a value is present: an empty name
  // is not the same as having no name box. The box keeps its full width and the height of one
  // line.
  EXPECT_EQ(o.name_box_text, "");
  EXPECT_TRUE(o.lines.empty());
  ASSERT_TRUE(o.picture_rect.has_value());
  EXPECT_DOUBLE_EQ(o.picture_rect->x, 6);
  EXPECT_NEAR(o.picture_rect->y, 50.92, 1e-9);
  EXPECT_DOUBLE_EQ(o.picture_rect->width, 60);
  EXPECT_NEAR(o.picture_rect->height, 14, 1e-9);

  const AppearanceOptions named = layout({{"image", "cn"}, {"cn", " Ann "}});
  EXPECT_EQ(named.name_box_text, " Ann ");  // unchanged
}

TEST(AppearanceLayout, ExplicitPictureRectangle) {
  // The rectangle needs exactly four entries, and an entry that is not a number counts as 0. It is
  // kept even when there is no picture to put in it, and it does not change the scale of the mark.
  const AppearanceOptions o = layout_without_logo({{"image_rect", json::array({1, "x", 3.5, 4})}});
  EXPECT_EQ(o.picture_rect, (PictureRect{1, 0, 3.5, 4}));
  EXPECT_DOUBLE_EQ(o.mark_scale, 0.9);  // still no picture

  // In name mode the given rectangle replaces the box that would have been worked out from the
  // text.
  const AppearanceOptions named =
      layout({{"image", "cn"}, {"image_rect", json::array({10, 20, 30, 40})}});
  EXPECT_EQ(named.picture_rect, (PictureRect{10, 20, 30, 40}));

  // Too few or too many entries, or a string, are ignored without an error, and the result is as
  // if the option had not been given.
  for (const json& ignored : {json::array({1, 2, 3}), json::array({1, 2, 3, 4, 5}), json("1 2 3 4")}) {
    EXPECT_FALSE(layout_without_logo({{"image_rect", ignored}}).picture_rect.has_value()) << ignored;
  }
}

TEST(AppearanceLayout, NameLine) {
  struct Case {
    json doc;
    std::vector<std::string> lines;
    std::vector<int64_t> styles;
  };
  // The style of the name's line is where bold begins: "Digitally Signed by: " has 21 characters,
  // so the name is bold from index 21. An empty heading means the default one, while a blank
  // heading leaves the name alone with bold from 0. Without a name there is no line at all,
  // whatever the heading. The empty line after the name separates it from the fields that may
  // follow.
  const Case cases[] = {
      {{{"cn", "Jane Doe"}}, {"Digitally Signed by: Jane Doe", ""}, {21, -1}},
      {{{"cn", "Jane Doe"}, {"heading", ""}}, {"Digitally Signed by: Jane Doe", ""}, {21, -1}},
      {{{"cn", "Jane Doe"}, {"heading", " "}}, {"Jane Doe", ""}, {0, -1}},
      {{{"cn", "Jane Doe"}, {"heading", "By"}}, {"By Jane Doe", ""}, {3, -1}},
      {{{"cn", "Zo\u00eb"}, {"heading", "Von"}}, {"Von Zo\u00eb", ""}, {4, -1}},
      // Trailing space of the name is trimmed from the line; the style
      // still counts the name's characters.
      {{{"cn", "Ann  "}, {"heading", "By"}}, {"By Ann", ""}, {1, -1}},
      {{{"cn", ""}, {"heading", "By"}}, {}, {}},
      // 80 wide: T = 75.6, wrapped at 11.12 em; "Wolfgang Amadeus Mozart"
      // is 12.06 em.
      {{{"cn", "Wolfgang Amadeus Mozart"}, {"width", 80}},
       {"Digitally Signed by:", "Wolfgang Amadeus", "Mozart", ""},
       {-1, 0, 0, -1}},
  };
  for (const Case& c : cases) {
    const AppearanceOptions o = layout_without_logo(c.doc);
    // Lines and styles run in parallel, one style for each line, so both lists must change
    // together.
    EXPECT_EQ(o.lines, c.lines) << c.doc.dump();
    EXPECT_EQ(o.line_styles, c.styles) << c.doc.dump();
  }
}

TEST(AppearanceLayout, AllTextFieldsInOrder) {
  // The order of the result is fixed by the layout and not by the order of the keys. The separator
  // line comes after the name, dn, org and ou and before the location. The dn is trimmed, and the
  // text is split at its own line breaks, its final newline adding no line.
  const AppearanceOptions o = layout_without_logo({{"cn", "Ann"},
                                                   {"dn", " \tCN=Ann \u3000"},
                                                   {"org", "Acme"},
                                                   {"ou", "R&D"},
                                                   {"location", "Berlin"},
                                                   {"reason", "Approval"},
                                                   {"text", "first line\r\nsecond line\n"},
                                                   {"date", "2024-01-02"}});
  EXPECT_EQ(o.lines, (std::vector<std::string>{"Digitally Signed by: Ann", "CN=Ann", "Acme", "R&D",
                                               "", "Location: Berlin", "Reason: Approval",
                                               "first line", "second line", "Date: 2024-01-02"}));
  EXPECT_EQ(o.line_styles, (std::vector<int64_t>{21, -1, -1, -1, -1, -1, -1, -1, -1, -1}));
  // Ten lines in a text area 68 high.
  EXPECT_DOUBLE_EQ(o.font_size, 68 / 12.0);
  EXPECT_DOUBLE_EQ(o.text_top, 68 - 68 / 12.0);
}

TEST(AppearanceLayout, WrappingOfTheOtherFields) {
  // 80 wide without picture: wrapped at 75.6 / 6.8 = 11.12 em.
  const AppearanceOptions o = layout_without_logo(
      {{"width", 80},
       {"location", "Wolfgang Amadeus"},
       {"text", "Wolfgang Amadeus Mozart Wolfgang Amadeus Mozart"},
       {"date", "Wolfgang Amadeus Mozart"},
       {"dn", "   "},
       {"org", 5}});
  // No line before the location, so no empty separator line.
  EXPECT_EQ(o.lines, (std::vector<std::string>{"Location: Wolfgang", "Amadeus",
                                               "Wolfgang Amadeus Mozart Wolfgang Amadeus Mozart",
                                               "Date: Wolfgang Amadeus Mozart"}));
}

TEST(AppearanceLayout, Body) {
  struct Case {
    json body;
    std::vector<std::string> lines;
    std::vector<int64_t> styles;
  };
  // A body with at least one character replaces the name and all other fields, even if it is just
  // a newline. An empty string or another type is ignored and the usual lines come back. Body
  // lines carry style -2, so their stars stay in the text here and are resolved into bold segments
  // later.
  const Case cases[] = {
      {"", {"Digitally Signed by: Ann", ""}, {21, -1}},  // ignored
      {5, {"Digitally Signed by: Ann", ""}, {21, -1}},
      {"\n", {""}, {-2}},
      {"Signed *Ann*\r\n\nToday\n", {"Signed *Ann*", "", "Today"}, {-2, -2, -2}},
  };
  for (const Case& c : cases) {
    const AppearanceOptions o = layout_without_logo({{"cn", "Ann"}, {"date", ""}, {"body", c.body}});
    EXPECT_EQ(o.lines, c.lines) << c.body;
    EXPECT_EQ(o.line_styles, c.styles) << c.body;
  }
  // One empty body line: n = 1 and E stays 0.001.
  EXPECT_DOUBLE_EQ(layout_without_logo({{"body", "\n"}}).font_size, 14);
}

TEST(AppearanceLayout, FontSizeAndTextGeometry) {
  struct Case {
    json doc;
    double font_size;
    double text_top;
    double text_x;
  };
  // Without font_size, the size is the smaller of height / (1.2 * lines) and width / widest line,
  // kept between 3 and 14. A given font_size is taken as it is, so 40 and 1 both pass. The
  // baseline is the height of the text area minus the size, 68 - 40 = 28, unless text_top sets it.
  // With top_reserve 1.0 no height is left, so the size is raised to 3 and the baseline falls to
  // -3. Values of the wrong type are ignored.
  const Case cases[] = {
      {{{"font_size", 40}}, 40, 28, 2},
      {{{"font_size", 1}}, 1, 67, 2},
      {{{"text_top", 90}}, 14, 90, 2},
      {{{"font_size", 40}, {"text_top", 90}, {"text_dx", -3.5}}, 40, 90, -3.5},
      {{{"top_reserve", 1.0}}, 3, -3, 2},
      {{{"top_reserve", 0}}, 14, 86, 2},
      {{{"font_size", "40"}, {"text_top", true}}, 14, 54, 2},
      // Many lines: 68 / (1.2 * 49) is below 3.
      {{{"body", std::string(49, '\n')}}, 3, 65, 2},
      // One wide line: T / E with T = 200 - 2 - 6.
      {{{"body", "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWW"}}, 192 / 28.32, 68 - 192 / 28.32, 2},
      // Bold is estimated 7 % wider.
      {{{"body", "*WWWWWWWWWWWWWWWWWWWWWWWWWWWWWW*"}}, 192 / (28.32 * 1.07),
       68 - 192 / (28.32 * 1.07), 2},
  };
  for (const Case& c : cases) {
    const AppearanceOptions o = layout_without_logo(c.doc);
    EXPECT_DOUBLE_EQ(o.font_size, c.font_size) << c.doc.dump();
    EXPECT_DOUBLE_EQ(o.text_top, c.text_top) << c.doc.dump();
    EXPECT_DOUBLE_EQ(o.text_x, c.text_x) << c.doc.dump();
  }
}

TEST(AppearanceLayout, NameBoxSpansTheTextBlock) {
  // Two lines at size 10 from baseline 60: bottom 60 - 12 - 2.2, height
  // 60 + 7.8 - 45.8.
  const AppearanceOptions o =
      layout({{"image", "cn"}, {"body", "a\nb"}, {"font_size", 10}, {"text_top", 60}});
  ASSERT_TRUE(o.picture_rect.has_value());
  EXPECT_DOUBLE_EQ(o.picture_rect->x, 6);
  EXPECT_NEAR(o.picture_rect->y, 45.8, 1e-9);
  EXPECT_DOUBLE_EQ(o.picture_rect->width, 60);
  EXPECT_NEAR(o.picture_rect->height, 22, 1e-9);

  // The block is never less than 1 high.
  const AppearanceOptions tiny = layout({{"image", "cn"}, {"font_size", 0.1}});
  // With no lines and a size of 0.1 the block would be just 0.1 high.
  EXPECT_DOUBLE_EQ(tiny.picture_rect->height, 1);
}

TEST(AppearanceLayout, BoxSize) {
  struct Case {
    json value;
    std::optional<int64_t> accepted;
  };
  // Only JSON integers that fit in 64 signed bits are taken. 300.0 is stored as a floating-point
  // number and is refused although it is whole, and one above the largest signed value is refused
  // as well rather than wrapping round. A negative size passes at this stage. Refused values fall
  // back to 200 by 100.
  const Case cases[] = {
      {300, 300},
      {300.5, std::nullopt},
      {300.0, std::nullopt},
      {"300", std::nullopt},
      {-40, -40},
      {json(9223372036854775807LL), 9223372036854775807LL},
      {json(9223372036854775808ULL), std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(layout_without_logo({{"width", c.value}}).width, c.accepted.value_or(200)) << c.value;
    EXPECT_EQ(layout_without_logo({{"height", c.value}}).height, c.accepted.value_or(100)) << c.value;
  }
  const AppearanceOptions o = layout_without_logo({{"width", 300}, {"height", 150}});
  // The mark does not grow with the box: at scale 0.9 it stays 90 units, so it starts at (300 -
  // 90) / 2 = 105 and (150 - 90) / 2 = 30.
  EXPECT_DOUBLE_EQ(o.mark_x, 105);
  EXPECT_DOUBLE_EQ(o.mark_y, 30);
}

TEST(AppearanceLayout, Mark) {
  struct Case {
    json doc;
    bool show_mark;
    bool always_check;
  };
  // When both are given, green_tick wins over show_mark, in either direction. always_check set to
  // true turns the mark on even against green_tick false, while set to false it changes nothing. A
  // string such as "false" is not a boolean and leaves the default, which is to show the mark.
  const Case cases[] = {
      {json::object(), true, false},
      {{{"show_mark", false}}, false, false},
      {{{"show_mark", "false"}}, true, false},
      {{{"show_mark", false}, {"green_tick", true}}, true, false},
      {{{"show_mark", true}, {"green_tick", false}}, false, false},
      {{{"green_tick", false}, {"always_check", true}}, true, true},
      {{{"show_mark", false}, {"always_check", false}}, false, false},
  };
  for (const Case& c : cases) {
    const AppearanceOptions o = layout_without_logo(c.doc);
    EXPECT_EQ(o.show_mark, c.show_mark) << c.doc.dump();
    EXPECT_EQ(o.always_check, c.always_check) << c.doc.dump();
  }

  // mark_dx and mark_dy are the position itself and not an offset from the centred one; negative
  // values are kept.
  const AppearanceOptions placed =
      layout_without_logo({{"mark_scale", 0.5}, {"mark_dx", 1}, {"mark_dy", -2.25}});
  EXPECT_DOUBLE_EQ(placed.mark_scale, 0.5);
  EXPECT_DOUBLE_EQ(placed.mark_x, 1);
  EXPECT_DOUBLE_EQ(placed.mark_y, -2.25);
  // With a scale alone the mark is centred again for its new size of 50 units: 75 across and 25
  // up.
  const AppearanceOptions centred = layout_without_logo({{"mark_scale", 0.5}});
  EXPECT_DOUBLE_EQ(centred.mark_x, 75);
  EXPECT_DOUBLE_EQ(centred.mark_y, 25);
}

TEST(AppearanceLayout, Colors) {
  struct Case {
    json value;
    RgbColor mark;
  };
  // A colour that cannot be read is no error: the mark falls back to its default of 1, 1, 0.4, the
  // same as when the option is missing.
  const Case cases[] = {
      {"#0F0", {0, 1, 0}},
      {"00ff00", {0, 1, 0}},
      {"Green ", {0, 0.5, 0}},
      {json::array({0, 255, 0}), {0, 1, 0}},
      {"#0f0f0", {1, 1, 0.4}},
      {"purple", {1, 1, 0.4}},
      {7, {1, 1, 0.4}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(layout_without_logo({{"mark_color", c.value}}).mark_color, c.mark) << c.value;
  }

  const AppearanceOptions o = layout_without_logo({{"bg_color", "white"},
                                                   {"text_color", "blue"},
                                                   {"border_color", "red"},
                                                   {"border", true},
                                                   {"border_width", 2}});
  EXPECT_EQ(o.background, (RgbColor{1, 1, 1}));
  EXPECT_EQ(o.text_color, (RgbColor{0, 0, 1}));
  EXPECT_EQ(o.border_color, (RgbColor{1, 0, 0}));
  EXPECT_TRUE(o.border);
  EXPECT_DOUBLE_EQ(o.border_width, 2);
  // The background has no default colour, so an unreadable one means that none is set.
  EXPECT_FALSE(layout_without_logo({{"bg_color", "nope"}}).background.has_value());
}

TEST(AppearanceLayout, MarkGradient) {
  struct Case {
    json value;
    std::optional<std::vector<RgbColor>> gradient;
  };
  // Entries that are not colours are dropped first, and then at least two must be left: "red" with
  // "nope" leaves one and gives no gradient, while "red", 5 and "#00f" leave two. The remaining
  // colours keep their order.
  const Case cases[] = {
      {json::array({"red", "nope"}), std::nullopt},
      {json::array({"red"}), std::nullopt},
      {"red", std::nullopt},
      {json::array({"red", 5, "#00f"}), std::vector<RgbColor>{{1, 0, 0}, {0, 0, 1}}},
      {json::array({"white", "black", json::array({255, 0, 0})}),
       std::vector<RgbColor>{{1, 1, 1}, {0, 0, 0}, {1, 0, 0}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(layout_without_logo({{"mark_gradient", c.value}}).mark_gradient, c.gradient) << c.value;
  }
}

}  // namespace
}  // namespace ovlix
