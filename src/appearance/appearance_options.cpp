/*
 * Turns a request into finished geometry. Fonts are settled first, because text widths depend on
 * them, then the pictures are decoded, and then a layout pass that reports no errors places text,
 * picture and mark. That pass runs a second time with the sides swapped when the box is not
 * square, and both results share the fonts, the pictures and one copy of the request. Keeping that
 * copy in the result lets the same input be laid out again later for a PDF/A part.
 */
#include "appearance/appearance_options.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "appearance/text_metrics.h"
#include "base/base64.h"

namespace ovlix {
namespace {

constexpr std::string_view kDefaultHeading = "Digitally Signed by:";
// Text is wrapped as if it were set at this size, whatever size it gets.
constexpr double kWrapFontSize = 6.8;
constexpr double kLineSpacing = 1.2;    // baseline distance, in font sizes
// Descent and ascent add up to one font size, so a block of n lines is f + 1.2f(n - 1) high: 7
// units for one line at size 7, 32.2 for four.
constexpr double kDescent = 0.22;       // below the last baseline
constexpr double kAscent = 0.78;        // above the first baseline
constexpr double kMinFontSize = 3;
constexpr double kMaxFontSize = 14;


// Keeps texts and styles in two vectors of equal length, since the drawing code looks up a line's
// style by the line's index.
class LineList {
 public:
  void add(std::string line, int64_t style) {
    lines_.push_back(std::move(line));
    styles_.push_back(style);
  }
  void add_wrapped(std::string_view text, double max_em, int64_t style, const TextMeasure& measure) {
    for (std::string& line : wrap_words(text, max_em, measure)) add(std::move(line), style);
  }
  bool empty() const { return lines_.empty(); }
  // Replaces both vectors in the options together, so they cannot get out of step; the list is not
  // to be used afterwards.
  void move_into(AppearanceOptions& options) {
    options.lines = std::move(lines_);
    options.line_styles = std::move(styles_);
  }

 private:
  std::vector<std::string> lines_;
  std::vector<int64_t> styles_;
};

// The computed text lines, wrapped at `max_em`.
LineList assemble_lines(const AppearanceRequest& r, double max_em, const TextMeasure& measure) {
  LineList lines;
  const std::string name = r.cn.value_or("");
  if (!name.empty()) {
    const std::string heading = r.heading.value_or(std::string(kDefaultHeading));
    std::string name_line = trim_space(heading + " " + name);
    // A name line that is too wide is split: the heading gets a line of its own, unwrapped, and
    // the name wraps below it with style 0, meaning no regular characters and so bold throughout.
    if (max_em < measure.width_em(name_line)) {
      lines.add(heading, kRegularLineStyle);
      lines.add_wrapped(name, max_em, 0, measure);
    } else {
      const size_t line_chars = char_count(name_line);
      const size_t name_chars = char_count(name);
      // Everything before the name is regular: "Digitally Signed by: Ann" has 24 characters, the
      // name 3, so 21 stay regular. Trimming can leave the line shorter than the name, and the
      // test then gives 0 where the unsigned subtraction would wrap around.
      const int64_t regular_chars =
          line_chars > name_chars ? static_cast<int64_t>(line_chars - name_chars) : 0;
      lines.add(std::move(name_line), regular_chars);
    }
  }
  if (const std::string dn = trim_space(r.dn.value_or("")); !dn.empty()) {
    lines.add_wrapped(dn, max_em, kRegularLineStyle, measure);
  }
  for (const auto* text : {&r.org, &r.ou}) {
    if (*text) lines.add_wrapped(**text, max_em, kRegularLineStyle, measure);
  }
  // An empty line separates the name fields from what follows. It counts as a line when the font
  // size is fitted.
  if (!lines.empty()) lines.add("", kRegularLineStyle);
  if (r.location) lines.add_wrapped("Location: " + *r.location, max_em, kRegularLineStyle, measure);
  if (r.reason) lines.add_wrapped("Reason: " + *r.reason, max_em, kRegularLineStyle, measure);
  if (r.text) {
    // Free text breaks at its own line ends and is not wrapped, so a long line makes the fitted
    // font size smaller instead.
    for (std::string& line : split_lines(*r.text)) lines.add(std::move(line), kRegularLineStyle);
  }
  if (r.date) lines.add("Date: " + *r.date, kRegularLineStyle);
  return lines;
}

// The estimated width of the widest line, in em; never below 0.001.
double widest_line_em(const AppearanceOptions& options, const TextMeasure& measure) {
  // The floor keeps the division by this width finite when there are no lines or all of them are
  // empty.
  double widest = 0.001;
  for (size_t i = 0; i < options.lines.size(); ++i) {
    widest = std::max(widest,
                      segments_width_em(styled_segments(options.lines[i], options.line_styles[i]), measure));
  }
  return widest;
}

// Every text the appearance may draw.
std::vector<const std::optional<std::string>*> drawn_texts(const AppearanceRequest& r) {
  // The pointers refer into `r` and are valid only as long as it lives. Name fields are listed
  // even when `body` replaces their lines.
  return {&r.body, &r.cn, &r.heading, &r.dn, &r.org, &r.ou, &r.location, &r.reason, &r.text, &r.date};
}

// The embedded fonts the text needs (any text when `embedded`), or null when
// Helvetica draws it all.
Result<std::shared_ptr<EmbeddedFonts>> choose_fonts(const AppearanceRequest& r, bool embedded) {
  // The setting is checked before the early return below, so a bad value is refused even when
  // Helvetica would do.
  bool fail_on_missing = false;
  if (r.missing_glyphs) {
    if (*r.missing_glyphs == "fail") {
      fail_on_missing = true;
    } else if (*r.missing_glyphs != "replace") {
      return make_error("missing_glyphs: expected \"replace\" or \"fail\", got \"" + *r.missing_glyphs + "\"");
    }
  }
  // One text outside Helvetica's reach is enough to move all the text to embedded fonts, since a
  // layout measures and draws with one choice.
  bool needed = embedded || r.font_data.has_value();
  for (const auto* text : drawn_texts(r)) needed = needed || (*text && needs_unicode_font(**text));
  if (!needed) return std::shared_ptr<EmbeddedFonts>();

  std::optional<Bytes> program;
  if (r.font_data) {
    auto decoded = base64_decode(*r.font_data);
    if (!decoded) return make_error("font_data: not base64: " + decoded.message());
    program = std::move(*decoded);
  }
  auto opened = EmbeddedFonts::open(program);
  if (!opened) {
    return make_error(r.font_data ? "font_data: " + opened.message() : "font: " + opened.message());
  }
  std::shared_ptr<EmbeddedFonts> fonts = std::move(*opened);
  // Holds each uncovered character once, in the order first met, so the message does not repeat a
  // character that several texts share.
  std::vector<char32_t> missing;
  for (const auto* text : drawn_texts(r)) {
    if (!*text) continue;
    for (char32_t c : fonts->cover(**text)) {
      if (std::find(missing.begin(), missing.end(), c) == missing.end()) missing.push_back(c);
    }
  }
  if (fail_on_missing && !missing.empty()) {
    std::string list;
    for (char32_t c : missing) list += (list.empty() ? "" : ", ") + describe_char(c);
    return make_error("missing glyphs: no font covers " + list);
  }
  return fonts;
}

}  // namespace

namespace {

// The layout for a box of the given size, text in `fonts` (or Helvetica).
AppearanceOptions lay_out_box(const AppearanceRequest& r, std::shared_ptr<EmbeddedFonts> fonts,
                              std::shared_ptr<const DecodedPicture> user_picture, int64_t width, int64_t height) {
  AppearanceOptions options;
  options.user_picture = std::move(user_picture);
  options.fonts = std::move(fonts);
  // Lines must be measured with the font they are drawn in, or wrapping and the fitted size would
  // be off. The lambda below holds its own reference to the fonts.
  TextMeasure measure = helvetica_measure();
  if (options.fonts) {
    // Synthetic bold (a stroked outline) keeps the regular advances.
    measure = TextMeasure{[fonts = options.fonts](std::string_view text) { return fonts->width_em(text); }, 1.0};
  }
  options.width = width;
  options.height = height;
  const double box_width = static_cast<double>(options.width);
  const double box_height = static_cast<double>(options.height);

  if (r.picture == PictureChoice::kLogo) {
    // A plain pointer, kept valid by `user_picture` in the same options: a copy of the options
    // shares that picture, so the pointer still holds.
    options.picture = options.user_picture ? options.user_picture.get() : &builtin_logo_picture();
  } else if (r.picture == PictureChoice::kNameBox) {
    options.name_box_text = r.cn.value_or("");
  }

  options.show_mark = r.show_mark.value_or(true);
  // `green_tick` overrides `show_mark` in both directions, and `always_check` below overrides them
  // both, but only to turn the mark on.
  if (r.green_tick) options.show_mark = *r.green_tick;
  options.always_check = r.always_check.value_or(false);
  if (options.always_check) options.show_mark = true;

  options.background = r.background;
  options.mark_color = r.mark_color.value_or(RgbColor{1, 1, 0.4});
  options.text_color = r.text_color.value_or(RgbColor{0, 0, 0});
  options.border_color = r.border_color.value_or(RgbColor{0, 0, 0});
  options.mark_gradient = r.mark_gradient;
  options.border = r.border.value_or(false);
  options.border_width = r.border_width.value_or(1.0);

  // Box geometry: the picture (or name box) at the left, text to its right.
  const double margin = 0.03 * box_width;
  const double max_picture_width = 0.38 * box_width;
  const double text_area_height = box_height * (1 - r.top_reserve.value_or(0.32));
  double aspect = 1;
  double default_mark_scale = 0.9;
  double default_text_x = 2.0;
  if (options.picture) {
    aspect = static_cast<double>(std::max<uint32_t>(options.picture->width, 1)) /
             static_cast<double>(std::max<uint32_t>(options.picture->height, 1));
    // The picture is assumed as high as the text area, up to 38% of the box width. For a square
    // picture in a 200 by 100 box that is min(68, 76) = 68, so text starts at 8 + 6 + 68 = 82 and
    // has 200 - 82 - 6 = 112 units.
    const double picture_width = std::min(aspect * text_area_height, max_picture_width);
    default_mark_scale = 0.6;
    default_text_x = 0.04 * box_width + margin + picture_width;
  } else if (options.name_box_text) {
    default_mark_scale = 0.6;
    default_text_x = 0.04 * box_width + margin + 0.3 * box_width;
  }
  options.text_x = r.text_dx.value_or(default_text_x);
  options.mark_scale = r.mark_scale.value_or(default_mark_scale);
  // The floor keeps the width positive when `text_dx` puts the text near or past the right edge.
  const double text_width = std::max(box_width - options.text_x - margin, 1.0);

  // Text lines: the body as given, or the lines made from the name fields.
  if (r.body) {
    for (std::string& line : split_lines(*r.body)) {
      options.lines.push_back(std::move(line));
      options.line_styles.push_back(kBodyLineStyle);
    }
  } else {
    // The fitted size depends on the lines and the lines on a size, so wrapping uses a fixed one:
    // 112 units give 112 / 6.8, about 16.5 em.
    assemble_lines(r, text_width / kWrapFontSize, measure).move_into(options);
  }

  // Font size and the vertical extent of the text block.
  const double line_count = static_cast<double>(std::max<size_t>(options.lines.size(), 1));
  if (r.font_size) {
    options.font_size = *r.font_size;
  } else {
    // The smaller of the sizes that fit the height and the width. Four lines, the widest 16 em,
    // give min(68 / 4.8, 112 / 16) = 7. At the lower limit of 3 the text may still overflow, and a
    // size given by the caller is not clamped.
    const double fitting = std::min(text_area_height / (kLineSpacing * line_count),
                                    text_width / widest_line_em(options, measure));
    options.font_size = std::clamp(fitting, kMinFontSize, kMaxFontSize);
  }
  const double f = options.font_size;
  // The first baseline lies one font size below the top of the text area: 68 - 7 = 61 in the
  // example above.
  options.text_top = r.text_top.value_or(text_area_height - f);
  const double block_bottom = options.text_top - kLineSpacing * f * (line_count - 1) - kDescent * f;
  const double block_height = std::max(options.text_top + kAscent * f - block_bottom, 1.0);

  // The picture is centred on the text block; the name box spans it.
  if (r.image_rect) {
    options.picture_rect = r.image_rect;
  } else if (options.picture) {
    const double natural_width = block_height * aspect;
    double width = natural_width;
    double height = block_height;
    // A picture too wide at full block height is narrowed and keeps its proportions. At 300 by 100
    // pixels and block height 32.2 it would be 96.6 wide; limited to 76 it is 25.33 high and moves
    // up by 3.43 to stay centred.
    if (max_picture_width < natural_width) {
      width = max_picture_width;
      height = static_cast<double>(options.picture->height) * max_picture_width /
               static_cast<double>(std::max<uint32_t>(options.picture->width, 1));
    }
    options.picture_rect =
        PictureRect{margin, block_bottom + (block_height - height) / 2, width, height};
  } else if (options.name_box_text) {
    options.picture_rect = PictureRect{margin, block_bottom, 0.3 * box_width, block_height};
  }

  // The mark's scaled square is centred in the box.
  const double mark_size = 100 * options.mark_scale;
  options.mark_x = r.mark_dx.value_or((box_width - mark_size) / 2);
  options.mark_y = r.mark_dy.value_or((box_height - mark_size) / 2);
  return options;
}

// The pictures drawn opaque over the box's background, for PDF/A-1.
struct OpaquePictures {
  // Each stays null when the request does not show that picture.
  std::shared_ptr<const DecodedPicture> logo, check_mark;
};

Result<OpaquePictures> opaque_pictures(const AppearanceRequest& r, ByteView logo_file) {
  const RgbColor backdrop = r.background.value_or(RgbColor{1, 1, 1});
  OpaquePictures out;
  if (r.picture == PictureChoice::kLogo) {
    auto logo = opaque_picture(logo_file, backdrop);
    if (!logo) return make_error((r.image_data ? "image_data: " : "decode image: ") + logo.message());
    out.logo = std::make_shared<const DecodedPicture>(std::move(*logo));
  }
  if (r.always_check.value_or(false)) {
    OVLIX_TRY_ASSIGN(DecodedPicture mark, opaque_picture(builtin_check_mark_png(), backdrop));
    out.check_mark = std::make_shared<const DecodedPicture>(std::move(mark));
  }
  return out;
}

Result<AppearanceOptions> lay_out(const AppearanceRequest& r, int pdfa_part) {
  OVLIX_TRY_ASSIGN(std::shared_ptr<EmbeddedFonts> fonts, choose_fonts(r, pdfa_part > 0));
  std::shared_ptr<const DecodedPicture> user_picture;
  std::optional<Bytes> user_file;
  // The caller's picture is decoded only when the logo place is in use, so unusable data goes
  // unnoticed in the other modes.
  if (r.image_data && r.picture == PictureChoice::kLogo) {
    auto file = base64_decode(*r.image_data);
    if (!file) return make_error("image_data: not base64: " + file.message());
    user_file = std::move(*file);
  }
  OpaquePictures opaque;
  if (pdfa_part == 1) {
    OVLIX_TRY_ASSIGN(opaque, opaque_pictures(r, user_file ? ByteView(*user_file) : builtin_logo_png()));
    // For part 1 this also holds the redrawn built-in logo, so the layout treats it like a picture
    // of the caller's.
    user_picture = opaque.logo;
  } else if (user_file) {
    auto picture = decode_user_picture(*user_file);
    if (!picture) return make_error("image_data: " + picture.message());
    user_picture = std::make_shared<const DecodedPicture>(std::move(*picture));
  }
  const int64_t width = r.width.value_or(200);
  const int64_t height = r.height.value_or(100);
  const auto request = std::make_shared<const AppearanceRequest>(r);
  auto finish = [&](AppearanceOptions options) {
    options.pdfa_part = pdfa_part;
    options.check_mark = opaque.check_mark;
    options.request = request;
    return options;
  };
  AppearanceOptions options = finish(lay_out_box(r, fonts, user_picture, width, height));
  // Pages turned by a quarter show the box with its sides swapped.
  if (width != height) {
    // The text is wrapped and sized anew for the other width. The inner layout's own `turned`
    // stays null, so the nesting ends here.
    options.turned = std::make_shared<const AppearanceOptions>(
        finish(lay_out_box(r, fonts, user_picture, height, width)));
  }
  return options;
}

}  // namespace

Result<AppearanceOptions> lay_out_appearance(const AppearanceRequest& r) { return lay_out(r, 0); }

Result<AppearanceOptions> lay_out_for_pdfa(const AppearanceOptions& laid_out, int part) {
  // Without the stored request nothing can be laid out again, so the options come back unchanged,
  // `pdfa_part` included.
  if (!laid_out.request) return laid_out;
  return lay_out(*laid_out.request, part);
}

}  // namespace ovlix
