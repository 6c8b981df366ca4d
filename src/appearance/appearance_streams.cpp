/*
 * Writes a finished layout into the object table as form XObjects and returns the top one. With
 * the mark shown, the content is spread over nested layer forms that a frame form paints in order;
 * without it, one stream holds everything. Font resources are prepared first and passed to either
 * builder, and embedded fonts are written last, after the streams have shown their glyphs. For a
 * turned page the top form's matrix is then replaced. Positions come from the layout, except that
 * the name box text is wrapped and sized here.
 */
#include "appearance/appearance_streams.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <string>
#include <vector>

#include "appearance/font_embedding.h"
#include "appearance/text_metrics.h"

namespace ovlix {

using pdf::Dict;
using pdf::ObjRef;
using pdf::name;

// Drawn in a 1000-unit design scaled into the 100-unit square: a black
// shadow of the question mark, and the mark itself 26 units up and left,
// filled with the mark colour and outlined in grey.
const std::string_view kQuestionMarkGlyph =
    "% mark\n"
    "q\n"
    "1 G\n"
    "1 g\n"
    "0.1 0 0 0.1 9 0 cm\n"
    "0 J 0 j 4 M []0 d\n"
    "1 i\n"
    "0 g\n"
    "313 292 m\n"
    "313 404 325 453 432 529 c\n"
    "478 561 504 597 504 645 c\n"
    "504 736 440 760 391 760 c\n"
    "286 760 271 681 265 626 c\n"
    "265 625 l\n"
    "100 625 l\n"
    "100 828 253 898 381 898 c\n"
    "451 898 679 878 679 650 c\n"
    "679 555 628 499 538 435 c\n"
    "488 399 467 376 467 292 c\n"
    "313 292 l\n"
    "h\n"
    "308 214 170 -164 re\n"
    "f\n"
    "0.44 G\n"
    "1.2 w\n"
    "1 1 0.4 rg\n"
    "287 318 m\n"
    "287 430 299 479 406 555 c\n"
    "451 587 478 623 478 671 c\n"
    "478 762 414 786 365 786 c\n"
    "260 786 245 707 239 652 c\n"
    "239 651 l\n"
    "74 651 l\n"
    "74 854 227 924 355 924 c\n"
    "425 924 653 904 653 676 c\n"
    "653 581 602 525 512 461 c\n"
    "462 425 441 402 441 318 c\n"
    "287 318 l\n"
    "h\n"
    "282 240 170 -164 re\n"
    "B\n"
    "Q";

namespace {

// A PDF comment, used where a form has to exist but paints nothing.
constexpr std::string_view kBlank = "% blank\n";
// An image fills the unit square, so this scales it to the mark's 100 units. `Tk` must be the key
// that add_mark puts in the resources.
constexpr std::string_view kCheckMark = "q 100 0 0 100 0 0 cm /Tk Do Q\n";
// A pattern fill takes two steps: `cs` selects the pattern colour space, then `scn` names the
// pattern. `P0` must match the key in add_mark.
constexpr std::string_view kGradientFill = "/Pattern cs /P0 scn";
// Components without an operator, because they serve as fill colour and, with embedded fonts, as
// stroke colour too.
constexpr std::string_view kNameBoxColor = "0.13 0.13 0.13";
constexpr std::string_view kTextEnd = "ET\n";
constexpr std::string_view kTopContent = "q 1 0 0 1 0 0 cm /FRM Do Q\n";
// Must stay equal to the spacing the layout fits the font size with, or the lines run out of the
// height reserved for them.
constexpr double kLineSpacing = 1.2;   // baseline distance, in font sizes
constexpr double kNameBoxLeading = 1.15;

// Content stream numbers: colours and scales with 3 decimals, lengths with 2.
std::string fixed3(double value) { return pdf::format_fixed(value, 3); }
std::string fixed2(double value) { return pdf::format_fixed(value, 2); }

std::string shortest(double value) { return pdf::format_shortest(value); }

// A real for a dictionary: shortest form, always with a decimal point.
template <typename Number>
pdf::Real real(Number value) {
  std::string text = pdf::format_shortest(value);
  // A value printed without a point, such as 1, becomes "1.0", while 0.5 stays as it is.
  if (text.find('.') == std::string::npos) text += ".0";
  return pdf::Real{std::move(text)};
}

// Leaves the operator to the caller, which appends `rg` to fill or `RG` to stroke.
std::string color_components(const RgbColor& color) {
  return fixed3(color.red) + " " + fixed3(color.green) + " " + fixed3(color.blue);
}

// The colour is not saved and restored, so whatever follows in the same stream has to set its own
// fill colour, as the text fragments do.
std::string background_fragment(const RgbColor& color, int64_t width, int64_t height) {
  return color_components(color) + " rg\n0 0 " + std::to_string(width) + " " +
         std::to_string(height) + " re\nf\n";
}

std::string border_fragment(const AppearanceOptions& options) {
  return color_components(options.border_color) + " RG\n" + fixed2(options.border_width) +
         " w\n0.5 0.5 " + shortest(static_cast<double>(options.width) - 1) + " " +
         shortest(static_cast<double>(options.height) - 1) + " re\nS\n";
}

std::string picture_fragment(const PictureRect& rect) {
  // The matrix stretches the image's unit square to the rectangle, and q and Q keep that scaling
  // away from what is drawn next.
  return "q " + fixed2(rect.width) + " 0 0 " + fixed2(rect.height) + " " + fixed2(rect.x) + " " +
         fixed2(rect.y) + " cm /Img Do Q\n";
}

std::string frame_layer_line(std::string_view layer) {
  return "q 1 0 0 1 0 0 cm /" + std::string(layer) + " Do Q\n";
}

std::string frame_mark_lines(const AppearanceOptions& options) {
  // `n1` and `n3` are drawn in the 100-unit square and need the mark's scale and position; `n2`
  // and `n4` already use box units. The order is the paint order, so the text in `n2` lies over
  // the mark in `n1`.
  const std::string placed = "q " + fixed3(options.mark_scale) + " 0 0 " +
                             fixed3(options.mark_scale) + " " + fixed2(options.mark_x) + " " +
                             fixed2(options.mark_y) + " cm ";
  return placed + "/n1 Do Q\n" + frame_layer_line("n2") + placed + "/n3 Do Q\n" +
         frame_layer_line("n4");
}

// The glyph with its front fill colour replaced.
std::string question_mark(std::string_view fill) {
  std::string glyph(kQuestionMarkGlyph);
  // The fill text must occur in the glyph: otherwise find returns npos and replace throws. The
  // first occurrence is the one exchanged.
  glyph.replace(glyph.find(kQuestionMarkFill), kQuestionMarkFill.size(), fill);
  return glyph;
}

// A text operand: the WinAnsi bytes of the text, with backslash and
// parentheses escaped.
std::string escaped_text(std::string_view text) {
  std::string out;
  for (char c : to_win_ansi(text)) {
    // Parentheses delimit a PDF string and a backslash starts an escape, so "A (B)" is written as
    // "A \(B\)". Escaping follows the conversion because it works on the final bytes.
    if (c == '\\' || c == '(' || c == ')') out += '\\';
    out += c;
  }
  return out;
}

// Bold drawn in an embedded font: its outline stroked as well, this much
// of the font size wide, in the fill colour.
constexpr double kSyntheticBoldStroke = 0.03;

std::string text_run(const AppearanceOptions& options, bool bold, double size, double x, double y,
                     std::string_view text) {
  // Each run sets an absolute text matrix, so no run depends on where the one before it ended.
  // Helvetica has a real bold face, F2, and needs no stroking.
  if (!options.fonts) {
    return "/" + std::string(bold ? "F2" : "F1") + " " + fixed2(size) + " Tf\n1 0 0 1 " + fixed2(x) +
           " " + fixed2(y) + " Tm\n(" + escaped_text(text) + ")Tj\n";
  }
  std::string out = "1 0 0 1 " + fixed2(x) + " " + fixed2(y) + " Tm\n";
  // Mode 2 fills and strokes the glyphs; at size 10 the stroke is 0.30 wide. The mode outlasts the
  // run, so it is set back to 0 below, or the next regular run would look bold as well.
  if (bold) out += "2 Tr " + fixed2(kSyntheticBoldStroke * size) + " w\n";
  out += options.fonts->show(text, size);
  if (bold) out += "0 Tr\n";
  return out;
}

double text_em(const AppearanceOptions& options, std::string_view text) {
  return options.fonts ? options.fonts->width_em(text) : text_width_em(text);
}

// Embedded fonts stroke bold text, so the stroke colour follows the fill.
std::string stroke_too(const AppearanceOptions& options, const std::string& components) {
  return options.fonts ? components + " RG\n" : std::string();
}

// The text lines, each segment a run of its own at its own position.
std::string text_block(const AppearanceOptions& options) {
  // The layered build makes a text form even when there is no text, so the content is a blank
  // stream and not an empty text object.
  if (options.lines.empty()) return std::string(kBlank);
  const double size = options.font_size;
  const std::string color = color_components(options.text_color);
  std::string out = color + " rg\n" + stroke_too(options, color) + "BT\n";
  for (size_t i = 0; i < options.lines.size(); ++i) {
    // A line without a style entry is drawn as a regular line.
    const int64_t style = i < options.line_styles.size() ? options.line_styles[i] : kRegularLineStyle;
    // Baselines go down by 1.2 font sizes: from 61 at size 7 the next ones are 52.6 and 44.2.
    const double y = options.text_top - kLineSpacing * size * static_cast<double>(i);
    double x = options.text_x;
    for (const TextSegment& segment : styled_segments(options.lines[i], style)) {
      out += text_run(options, segment.bold, size, x, y, segment.text);
      const double advance = text_em(options, segment.text) * size;
      // The next segment starts where this one is estimated to end. Helvetica's bold is wider than
      // the regular width measured here, hence the factor; stroked embedded glyphs keep their
      // regular advances.
      x += segment.bold && !options.fonts ? advance * kBoldWidthFactor : advance;
    }
  }
  out += kTextEnd;
  return out;
}

// A text in bold, wrapped and centred in a rectangle; the size shrinks until
// the longest word fits its width and the lines fit its height.
std::string name_box(const AppearanceOptions& options, std::string_view text, const PictureRect& rect) {
  TextMeasure measure = helvetica_measure();
  // The lambda refers to the options, which outlive this local measure.
  if (options.fonts) measure.width_em = [&options](std::string_view t) { return text_em(options, t); };
  // Starts at 30% of the height, kept within 7 to 15. In a box 60 wide and 32.2 high that is 9.66;
  // a word of 8 em would need 77.28 of the 55.2 usable units, so the size drops to 55.2 / 8 = 6.9,
  // below the lower limit.
  double initial_size = std::clamp(0.3 * rect.height, 7.0, 15.0);
  const double usable_width = 0.92 * rect.width;
  const double longest_word = widest_word_em(text, measure);
  if (longest_word * initial_size > usable_width) initial_size = usable_width / longest_word;
  const std::vector<std::string> lines = wrap_words(text, usable_width / initial_size, measure);
  const double line_count = static_cast<double>(lines.size());
  double size = initial_size;
  double leading = kNameBoxLeading * size;
  double block_height = leading * line_count;
  // Block height grows in proportion to the size, so one scaling makes it fit exactly, and the
  // lines stay as wrapped. Five lines at 6.9 need 39.675 of 32.2 units, which brings the size down
  // to 5.6.
  if (rect.height < block_height) {
    size = initial_size * rect.height / block_height;
    leading = kNameBoxLeading * size;
    block_height = leading * line_count;
  }
  // Centres the block in the rectangle, then goes down one font size from the block's top to the
  // first baseline.
  const double first_baseline = rect.y + (rect.height + block_height) / 2 - size;
  const std::string color(kNameBoxColor);
  std::string out = color + " rg\n" + stroke_too(options, color) + "BT\n";
  for (size_t i = 0; i < lines.size(); ++i) {
    const double x = rect.x + (rect.width - text_em(options, lines[i]) * size) / 2;
    out += text_run(options, true, size, x, first_baseline - leading * static_cast<double>(i), lines[i]);
  }
  out += kTextEnd;
  return out;
}

// One of the standard PDF fonts, named without an embedded program. The encoding has to agree with
// the bytes that escaped_text writes.
pdf::Value helvetica_font(bool bold) {
  return Dict{{"Type", name("Font")},
              {"Subtype", name("Type1")},
              {"BaseFont", name(bold ? "Helvetica-Bold" : "Helvetica")},
              {"Encoding", name("WinAnsiEncoding")}};
}

pdf::Array real_array(std::initializer_list<double> values) {
  pdf::Array array;
  for (double value : values) array.emplace_back(real(value));
  return array;
}

pdf::Array color_array(const RgbColor& color) {
  return real_array({color.red, color.green, color.blue});
}

// Exponential interpolation from colour `from` to colour `to` over 0..1.
Dict interpolation(const RgbColor& from, const RgbColor& to) {
  // An exponent N of 1 makes the blend linear.
  return Dict{{"FunctionType", 2},
              {"Domain", real_array({0, 1})},
              {"C0", color_array(from)},
              {"C1", color_array(to)},
              {"N", real(1.0)}};
}

// An axial shading pattern from the bottom (first colour) to the top (last
// colour) of the mark's square, in equal steps.
Dict gradient_pattern(const std::vector<RgbColor>& colors) {
  // Needs at least two colours: none would wrap the unsigned count around, and one would leave no
  // step. add_mark checks this before calling.
  const size_t steps = colors.size() - 1;
  pdf::Value function;
  if (steps == 1) {
    function = interpolation(colors[0], colors[1]);
  } else {
    pdf::Array functions;
    pdf::Array bounds;
    pdf::Array encode;
    for (size_t i = 0; i < steps; ++i) {
      functions.emplace_back(interpolation(colors[i], colors[i + 1]));
      // A stitching function lists only the inner limits, one fewer than its parts: four colours
      // make three parts with limits at 1/3 and 2/3. Each part also needs its own 0 to 1 pair in
      // Encode, so that it runs through its whole blend.
      if (i > 0) bounds.emplace_back(real(static_cast<float>(i) / static_cast<float>(steps)));
      encode.emplace_back(real(0.0));
      encode.emplace_back(real(1.0));
    }
    function = Dict{{"FunctionType", 3},
                    {"Domain", real_array({0, 1})},
                    {"Functions", std::move(functions)},
                    {"Bounds", std::move(bounds)},
                    {"Encode", std::move(encode)}};
  }
  // The axis from 0 to 100 is in the units of the form that uses the pattern, so the glyph's own
  // 0.1 scaling does not shrink it. Extend carries the end colours on past both ends.
  Dict shading{{"ShadingType", 2},
               {"ColorSpace", name("DeviceRGB")},
               {"Coords", real_array({0, 0, 0, 100})},
               {"Function", std::move(function)},
               {"Extend", pdf::Array{true, true}}};
  return Dict{{"Type", name("Pattern")}, {"PatternType", 2}, {"Shading", std::move(shading)}};
}

// Resources for a stream that uses one named object; the key must be the name written in that
// stream's content.
Dict one_entry(std::string_view category, std::string_view key, ObjRef ref) {
  Dict entries;
  entries.set(key, ref);
  Dict resources;
  resources.set(category, std::move(entries));
  return resources;
}

// Content and resources travel together because the names used in the one are defined in the
// other.
struct Mark {
  std::string content;
  Dict resources;
};

// The n1 layer's content: the check-mark picture, or the question mark
// filled with the gradient or the solid mark colour.
Mark add_mark(pdf::ObjectTable& objects, const AppearanceOptions& options) {
  // The check mark takes precedence over both the gradient and the mark colour.
  if (options.always_check) {
    const ObjRef image = options.check_mark ? add_image_xobject_copy(objects, *options.check_mark)
                                            : add_image_xobject(objects, builtin_check_mark_picture());
    return {std::string(kCheckMark), one_entry("XObject", "Tk", image)};
  }
  // A list too short for a gradient falls back to the solid mark colour.
  if (options.mark_gradient && options.mark_gradient->size() >= 2) {
    const ObjRef pattern = objects.add(pdf::Value(gradient_pattern(*options.mark_gradient)));
    return {question_mark(kGradientFill), one_entry("Pattern", "P0", pattern)};
  }
  return {question_mark(color_components(options.mark_color) + " rg"), Dict{}};
}

// Builds from the inside out, since a form can name only objects that already have a reference:
// layers first, then the frame, then the top form. The order of the frame's lines, not that of the
// dictionary, decides what covers what.
ObjRef build_layered(pdf::ObjectTable& objects, const AppearanceOptions& options, const Dict& text_fonts) {
  const int64_t width = options.width;
  const int64_t height = options.height;
  const std::array<int64_t, 4> box{0, 0, width, height};
  const std::array<int64_t, 4> square{0, 0, 100, 100};

  // This layer is present even without a background, because the frame always names it.
  const ObjRef n0 = add_form_xobject(
      objects,
      options.background ? background_fragment(*options.background, width, height) : std::string(kBlank),
      box, Dict{});
  Mark mark = add_mark(objects, options);
  const ObjRef n1 = add_form_xobject(objects, mark.content, square, std::move(mark.resources));
  const ObjRef n2 = add_form_xobject(objects, text_block(options), box,
                                     Dict{{"Font", text_fonts}});
  const ObjRef n3 = add_form_xobject(objects, kBlank, square, Dict{});
  const ObjRef n4 = add_form_xobject(objects, kBlank, {0, 70, width, height}, Dict{});

  Dict layers{{"n0", n0}, {"n1", n1}, {"n2", n2}, {"n3", n3}, {"n4", n4}};
  std::string frame = frame_layer_line("n0");
  const PictureRect rect = options.picture_rect.value_or(PictureRect{});
  if (options.picture) {
    // A user picture belongs to the options, while a built-in one lives for the whole process, so
    // each has its own way into the table.
    const ObjRef image = (options.user_picture ? add_image_xobject_copy(objects, *options.picture) : add_image_xobject(objects, *options.picture));
    layers.set("lg", add_form_xobject(objects, picture_fragment(rect), box,
                                      one_entry("XObject", "Img", image)));
  } else if (options.name_box_text) {
    Dict resources;
    if (options.fonts) {
      resources.set("Font", text_fonts);
    } else {
      // The name box is drawn in bold throughout, so with Helvetica its form needs no font but F2.
      resources = one_entry("Font", "F2", objects.add(helvetica_font(true)));
    }
    layers.set("lg", add_form_xobject(objects, name_box(options, *options.name_box_text, rect), box,
                                      std::move(resources)));
  }
  // Picture or name box goes over the background and under the mark and the text.
  if (layers.has("lg")) frame += frame_layer_line("lg");
  frame += frame_mark_lines(options);
  // Added to the frame last, so the border lies over all other layers.
  if (options.border) {
    layers.set("bd", add_form_xobject(objects, border_fragment(options), box, Dict{}));
    frame += frame_layer_line("bd");
  }

  const ObjRef frm = add_form_xobject(objects, frame, box, Dict{{"XObject", std::move(layers)}});
  return add_form_xobject(objects, kTopContent, box, one_entry("XObject", "FRM", frm));
}

// Paints in the layered order without the mark, all in box units. One font dictionary serves both
// the name box and the text lines, so F2 needs no extra object here.
ObjRef build_flat(pdf::ObjectTable& objects, const AppearanceOptions& options, const Dict& text_fonts) {
  std::string content;
  Dict resources{{"Font", text_fonts}};
  if (options.background) {
    content += background_fragment(*options.background, options.width, options.height);
  }
  const PictureRect rect = options.picture_rect.value_or(PictureRect{});
  if (options.picture) {
    const ObjRef image = (options.user_picture ? add_image_xobject_copy(objects, *options.picture) : add_image_xobject(objects, *options.picture));
    resources.set("XObject", Dict{{"Img", image}});
    content += picture_fragment(rect);
  } else if (options.name_box_text) {
    content += name_box(options, *options.name_box_text, rect);
  }
  content += text_block(options);
  if (options.border) content += border_fragment(options);
  return add_form_xobject(objects, content, {0, 0, options.width, options.height},
                          std::move(resources));
}

}  // namespace

ObjRef add_form_xobject(pdf::ObjectTable& objects, std::string_view content,
                        const std::array<int64_t, 4>& bbox, Dict resources) {
  pdf::Stream form;
  form.dict = Dict{{"Type", name("XObject")},
                   {"Subtype", name("Form")},
                   {"FormType", 1},
                   {"BBox", pdf::Array{bbox[0], bbox[1], bbox[2], bbox[3]}},
                   {"Matrix", pdf::Array{1, 0, 0, 1, 0, 0}},
                   {"Resources", std::move(resources)}};
  form.data = to_bytes(as_bytes(content));
  return objects.add(std::move(form));
}

namespace {

ObjRef build_upright(pdf::ObjectTable& objects, const AppearanceOptions& options) {
  Dict text_fonts;
  std::vector<ObjRef> embedded;
  if (options.fonts) {
    // Each face's dictionary is written once every stream has shown its
    // glyphs; its number is taken now so the resources can name it.
    for (size_t i = 0; i < options.fonts->face_count(); ++i) {
      // Entry i of `embedded` belongs to face i, whose resource name is U0, U1 and so on;
      // write_embedded_fonts gets the references in this same order.
      embedded.push_back(objects.add(pdf::Value(Dict{})));
      text_fonts.set("U" + std::to_string(i), embedded.back());
    }
  } else {
    const ObjRef regular_font = objects.add(helvetica_font(false));
    const ObjRef bold_font = objects.add(helvetica_font(true));
    // These keys are the font names that text_run writes for regular and bold.
    text_fonts = Dict{{"F1", regular_font}, {"F2", bold_font}};
  }
  const ObjRef top = options.show_mark ? build_layered(objects, options, text_fonts)
                                       : build_flat(objects, options, text_fonts);
  if (options.fonts) write_embedded_fonts(objects, *options.fonts, embedded, options.pdfa_part);
  return top;
}

// The matrix that turns a box of the given size against the page's
// clockwise display rotation, so that it reads upright; its image is again
// a box at the origin.
pdf::Array turning_matrix(int rotation, int64_t width, int64_t height) {
  // At 90 degrees a point (x, y) goes to (height - y, x), so a 100 by 200 box becomes 200 by 100
  // with its corner still at the origin. Without the shift in the last two numbers, the turned box
  // would land at negative coordinates.
  switch (rotation) {
    case 90:
      return pdf::Array{0, 1, -1, 0, height, 0};
    case 180:
      return pdf::Array{-1, 0, 0, -1, width, height};
    case 270:
      return pdf::Array{0, -1, 1, 0, 0, width};
    default:
      return pdf::Array{1, 0, 0, 1, 0, 0};
  }
}

}  // namespace

ObjRef build_appearance(pdf::ObjectTable& objects, const AppearanceOptions& options, int rotation) {
  const bool quarter = rotation == 90 || rotation == 270;
  // A quarter turn starts from the swapped layout, so once turned it has the original proportions
  // again. A square box has no swapped layout and uses its own.
  const AppearanceOptions& laid_out = quarter && options.turned ? *options.turned : options;
  const ObjRef top = build_upright(objects, laid_out);
  if (rotation == 180 || quarter) {
    auto* form = std::get_if<pdf::Stream>(objects.find(top));
    // The size must be that of the layout actually drawn, not of `options`. The form is changed in
    // place, so the reference already taken stays the right one.
    if (form != nullptr) form->dict.set("Matrix", turning_matrix(rotation, laid_out.width, laid_out.height));
  }
  return top;
}

}  // namespace ovlix
