#include "pdfutil/xref_health.h"

#include <charconv>

namespace ovlix::pdf {
namespace {

bool is_space(uint8_t c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == 0; }

// Whether "number generation obj" starts at `offset`.
bool object_header_at(ByteView bytes, uint64_t offset, int number, int generation) {
  if (offset >= bytes.size()) return false;
  const std::string_view text = as_text(bytes.subspan(static_cast<size_t>(offset),
                                                      std::min<size_t>(48, bytes.size() - offset)));
  size_t at = 0;
  auto read_number = [&](int expected) {
    int value = -1;
    const auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), value);
    if (error != std::errc() || value != expected) return false;
    at = static_cast<size_t>(end - text.data());
    const size_t before = at;
    while (at < text.size() && is_space(static_cast<uint8_t>(text[at]))) ++at;
    return at > before;
  };
  return read_number(number) && read_number(generation) && text.substr(at).starts_with("obj");
}

}  // namespace

bool xref_needs_repair(QPDF& qpdf, ByteView bytes) {
  for (const QPDFExc& warning : qpdf.getWarnings()) {
    if (warning.getMessageDetail().find("reconstruct") != std::string::npos) return true;
  }
  for (const auto& [og, entry] : qpdf.getXRefTable()) {
    if (entry.getType() != 1) continue;
    if (!object_header_at(bytes, static_cast<uint64_t>(entry.getOffset()), og.getObj(), og.getGen())) return true;
  }
  return false;
}

}  // namespace ovlix::pdf
