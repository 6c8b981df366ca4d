/*
 * Builds the producer text from two constant tables, with the current brand and library version
 * put in, and splices it into XMP packets. The text is assembled anew on each call, so a brand
 * stored later shows in the next one. The rewrite searches plain text instead of parsing XML, and
 * it returns a new packet without touching its input.
 */
#include "branding/producer.h"

#include <array>

#include "base/utf8.h"
#include "branding/brand.h"

namespace ovlix {
namespace {

// The two fixed parts are kept as byte tables and assembled at run time; the
// first is 28 bytes and names the library and its base version, the second
// is 22 bytes.
constexpr std::array<uint8_t, 28> kFirstPart = {
    'O', 'v', 'l', 'i', 'x', ' ', '1', '.', '0', '.', '0', ';', ' ', 'P',
    'D', 'F', ' ', 's', 'i', 'g', 'n', 'a', 't', 'u', 'r', 'e', 's', ' '};
constexpr std::array<uint8_t, 22> kSecondPart = {
    ' ', '2', '0', '2', '6', ' ', 'O', 'v', 'l', 'i', 'x',
    ' ', 'd', 'e', 'v', 'e', 'l', 'o', 'p', 'e', 'r', 's'};
constexpr std::string_view kBaseVersion = "1.0.0";

std::string part_text(ByteView bytes) {
  if (!is_valid_utf8(bytes)) return {};
  return std::string(as_text(bytes));
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    // Going on after the inserted text keeps the loop finite when `to` contains `from`, as when
    // "Ovlix" becomes "Ovlix_js".
    at += to.size();
  }
}

}  // namespace

std::string producer_text() {
  std::string first = part_text(kFirstPart);
  replace_all(first, kDefaultBrand, brand_text());
  replace_all(first, kBaseVersion, kLibraryVersion);
  return first + "\xC2\xA9" + part_text(kSecondPart);
}

std::string producer_marker() { return part_text(kFirstPart).substr(0, 20); }

std::optional<std::string> rewrite_xmp_producer(ByteView xmp) {
  if (!is_valid_utf8(xmp)) return std::nullopt;
  const std::string_view text = as_text(xmp);
  if (text.find(producer_marker()) != std::string_view::npos) return std::nullopt;

  constexpr std::string_view open_tag = "<pdf:Producer>";
  constexpr std::string_view close_tag = "</pdf:Producer>";
  const size_t open = text.find(open_tag);
  const size_t close = text.find(close_tag);
  // When the first close tag comes before the open tag, or either is missing, the attribute form
  // is tried instead.
  if (open != std::string_view::npos && close != std::string_view::npos &&
      close >= open + open_tag.size()) {
    return std::string(text.substr(0, open + open_tag.size())) + producer_text() +
           std::string(text.substr(close));
  }

  constexpr std::string_view attribute = "pdf:Producer=\"";
  const size_t attr = text.find(attribute);
  if (attr != std::string_view::npos) {
    const size_t value = attr + attribute.size();
    const size_t quote = text.find('"', value);
    if (quote != std::string_view::npos) {
      // The tail starts at the closing quote itself, so the quote is kept.
      return std::string(text.substr(0, value)) + producer_text() + std::string(text.substr(quote));
    }
  }
  return std::nullopt;
}

}  // namespace ovlix
