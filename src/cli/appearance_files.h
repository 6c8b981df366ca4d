// The appearance flags of the commands that draw a signature:
//   --font FILE             the font for the appearance text (font_data)
//   --image FILE            a PNG or JPEG picture for the appearance (image_data)
//   --allow-missing-glyphs  draw "?" for characters no font covers; without
//                           it the command fails (missing_glyphs "fail")
// Files are read here and passed to the library as base64 option values:
// the library never opens a path named in its options.
#pragma once

#include <optional>
#include <string>

#include "commands.h"
#include "options_document.h"

namespace ovlix_cli {

struct AppearanceFlags {
  std::optional<std::string> font_path;
  std::optional<std::string> image_path;
  bool allow_missing_glyphs = false;
  bool ok = true;  // false when a flag lacks its file argument
};

// Takes the appearance flags out of `args`.
AppearanceFlags take_appearance_flags(Args& args);

// Sets the flags' keys into `options`. Keys the options set themselves are
// kept, except that --allow-missing-glyphs always selects "replace".
// Options that are not a JSON object are left as given (the library reports
// them). False when a file cannot be read (the reason is printed).
bool add_appearance_flags(OptionsDocument& options, const AppearanceFlags& flags);

}  // namespace ovlix_cli
