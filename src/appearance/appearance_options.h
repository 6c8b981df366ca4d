// The visible signature's appearance as the options document describes it,
// with every position and size the content streams need. Computing it never
// touches the PDF.
//
// All lengths are in units of the appearance box, (0, 0) to (W, H); the
// viewer stretches that box onto each widget rectangle.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "appearance/appearance_request.h"
#include "appearance/color.h"
#include "appearance/embedded_fonts.h"
#include "appearance/picture.h"
#include "base/result.h"

namespace ovlix {

struct AppearanceOptions {
  std::optional<RgbColor> background;
  // The picture or name box; set when either is shown or `image_rect` is given.
  std::optional<PictureRect> picture_rect;
  std::vector<std::string> lines;
  // One per line: kBodyLineStyle, kRegularLineStyle, or the number of
  // leading characters in the regular font before the bold rest.
  std::vector<int64_t> line_styles;
  std::optional<std::vector<RgbColor>> mark_gradient;  // at least two colours
  std::optional<std::string> name_box_text;            // name mode only
  // The picture: a built-in one (it lives for the process) or user_picture.
  const DecodedPicture* picture = nullptr;
  std::shared_ptr<const DecodedPicture> user_picture;  // from `image_data`
  // The mark's artwork is a 100-unit square, scaled and placed at (x, y).
  double mark_scale = 0.6;
  double mark_x = 0;
  double mark_y = 0;
  RgbColor mark_color{1, 1, 0.4};
  double font_size = 14;
  double text_x = 0;
  double text_top = 0;  // baseline of the first line
  RgbColor text_color;
  RgbColor border_color;
  double border_width = 1.0;
  int64_t width = 200;
  int64_t height = 100;
  bool show_mark = true;
  bool always_check = false;
  bool border = false;
  // Set when the text is drawn in embedded fonts (a character outside
  // WinAnsiEncoding, or a font chosen by the caller); null for Helvetica.
  std::shared_ptr<EmbeddedFonts> fonts;
  // The same appearance laid out with width and height swapped, for pages
  // turned by 90 or 270 degrees; null when the box is square.
  std::shared_ptr<const AppearanceOptions> turned;
  // The PDF/A part this layout conforms to, 0 for none (see
  // lay_out_for_pdfa).
  int pdfa_part = 0;
  // The check mark drawn opaque (PDF/A-1); null for the built-in one.
  std::shared_ptr<const DecodedPicture> check_mark;
  // What the layout was made from, so that it can be laid out again.
  std::shared_ptr<const AppearanceRequest> request;
};

// Lays the requested appearance out. Fails when the selected picture cannot
// be decoded ("decode image: {}", for `image_data` "image_data: {}"), when `font_data` is not a usable font
// ("font_data: ..."), when `missing_glyphs` is neither "replace" nor "fail",
// and under "fail" when no font covers a character ("missing glyphs: no
// font covers U+XXXX 'c', ...").
Result<AppearanceOptions> lay_out_appearance(const AppearanceRequest& request);

// The same appearance laid out again for a document that declares PDF/A
// part `part`: every text in embedded fonts (DejaVu Sans unless the caller
// gave a font), every face written even when no text uses it, and for part
// 1 pictures drawn over the background colour (or white) without soft
// masks, and a /CIDSet for each font. Messages: those of
// lay_out_appearance, and "font: no outline font found on this system".
Result<AppearanceOptions> lay_out_for_pdfa(const AppearanceOptions& laid_out, int part);

}  // namespace ovlix
