/*
 * Turns the font and image files named on the command line into base64 option values.
 * take_appearance_flags runs first: it strips its flags from the argument list, keeps the other
 * words in order and records paths only. add_appearance_flags then reads the files and fills the
 * options; `ok` must be checked in between, since false means a path is missing.
 */
#include "appearance_files.h"

#include "files.h"

namespace ovlix_cli {
namespace {

std::string base64(const uint8_t* data, size_t size) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((size + 2) / 3 * 4);
  for (size_t i = 0; i < size; i += 3) {
    // Missing bytes count as zero bits and their places become "=": the single byte 0x4D gives
    // indexes 19 and 16, so "TQ==".
    const uint32_t chunk = (uint32_t{data[i]} << 16) | (i + 1 < size ? uint32_t{data[i + 1]} << 8 : 0) |
                           (i + 2 < size ? uint32_t{data[i + 2]} : 0);
    out += kAlphabet[(chunk >> 18) & 63];
    out += kAlphabet[(chunk >> 12) & 63];
    out += i + 1 < size ? kAlphabet[(chunk >> 6) & 63] : '=';
    out += i + 2 < size ? kAlphabet[chunk & 63] : '=';
  }
  return out;
}

std::optional<std::string> file_as_base64(const std::string& path) {
  auto file = read_input(path);
  if (!file) return std::nullopt;
  return base64(file->data(), file->size());
}

}  // namespace

AppearanceFlags take_appearance_flags(Args& args) {
  AppearanceFlags flags;
  Args rest;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--font" || args[i] == "--image") {
      // Stopping here drops this flag and leaves only the earlier unmatched words in `args`.
      if (i + 1 == args.size()) {
        flags.ok = false;
        break;
      }
      (args[i] == "--font" ? flags.font_path : flags.image_path) = args[i + 1];
      ++i;
    } else if (args[i] == "--allow-missing-glyphs") {
      flags.allow_missing_glyphs = true;
    } else {
      rest.push_back(args[i]);
    }
  }
  args = std::move(rest);
  return flags;
}

bool add_appearance_flags(OptionsDocument& options, const AppearanceFlags& flags) {
  if (!options.is_object()) return true;
  if (flags.font_path) {
    auto font = file_as_base64(*flags.font_path);
    if (!font) return false;
    options.set("font_data", *font);
  }
  if (flags.image_path) {
    auto image = file_as_base64(*flags.image_path);
    // font_data may already be set when this fails.
    if (!image) return false;
    options.set("image_data", *image);
  }
  if (flags.allow_missing_glyphs) {
    options.set("missing_glyphs", "replace");
  } else if (!options.holds("missing_glyphs")) {
    options.set("missing_glyphs", "fail");
  }
  return true;
}

}  // namespace ovlix_cli
