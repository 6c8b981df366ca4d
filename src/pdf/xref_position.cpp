/*
 * Finds the last startxref number in a buffer and takes a first look at what stands at an offset.
 * The two functions share no state; a caller can pass the result of the first to the second, which
 * does its own range check.
 */
#include "pdf/xref_position.h"

#include <charconv>
#include <string_view>

namespace ovlix::pdf {
namespace {

bool is_space(uint8_t c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == 0; }

}  // namespace

std::optional<uint64_t> startxref_offset(ByteView bytes) {
  const size_t at = rfind_bytes(bytes, "startxref");
  if (at == npos) return std::nullopt;
  size_t p = at + 9;
  while (p < bytes.size() && is_space(bytes[p])) ++p;
  uint64_t value = 0;
  // from_chars skips no white space, hence the loop above. A missing number, a minus sign or a
  // value beyond 64 bits yields nothing.
  const char* begin = reinterpret_cast<const char*>(bytes.data()) + p;
  const char* end = reinterpret_cast<const char*>(bytes.data()) + bytes.size();
  const auto [next, error] = std::from_chars(begin, end, value);
  if (error != std::errc() || next == begin) return std::nullopt;
  return value;
}

std::optional<XrefKind> xref_kind_at(ByteView bytes, uint64_t offset) {
  if (offset >= bytes.size()) return std::nullopt;
  size_t p = static_cast<size_t>(offset);
  while (p < bytes.size() && is_space(bytes[p])) ++p;
  const std::string_view rest = as_text(bytes.subspan(p, std::min<size_t>(64, bytes.size() - p)));
  if (rest.starts_with("xref")) return XrefKind::kTable;
  size_t digits = 0;
  while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
  if (digits == 0) return std::nullopt;
  const size_t obj = rest.find("obj");
  // In "12 0 obj" the keyword is at index 5, well inside the limit.
  if (obj == std::string_view::npos || obj > 24) return std::nullopt;
  return XrefKind::kStream;
}

}  // namespace ovlix::pdf
