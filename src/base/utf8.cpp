/*
 * Validates and decodes UTF-8 and finds or removes Unicode white space. utf8_fault walks the bytes
 * one sequence at a time and stops at the first fault. The white-space functions decode through
 * next_code_point, which validates nothing, so their text must already have passed utf8_fault. No
 * state is kept between calls.
 */
#include "base/utf8.h"

namespace ovlix {
namespace {

bool is_continuation(uint8_t b) { return (b & 0xC0) == 0x80; }

std::string invalid(size_t length, size_t index) {
  return "invalid utf-8 sequence of " + std::to_string(length) + " bytes from index " +
         std::to_string(index);
}
std::string incomplete(size_t index) {
  return "incomplete utf-8 byte sequence from index " + std::to_string(index);
}

// Bounds of the second byte, which rule out overlong forms, surrogates and
// code points above U+10FFFF.
bool second_byte_ok(uint8_t first, uint8_t second) {
  if (first == 0xE0) return second >= 0xA0 && second <= 0xBF;
  if (first == 0xED) return second >= 0x80 && second <= 0x9F;
  if (first == 0xF0) return second >= 0x90 && second <= 0xBF;
  if (first == 0xF4) return second >= 0x80 && second <= 0x8F;
  return is_continuation(second);
}

}  // namespace

std::optional<std::string> utf8_fault(ByteView bytes) {
  const size_t size = bytes.size();
  size_t i = 0;
  while (i < size) {
    const uint8_t first = bytes[i];
    if (first < 0x80) {
      ++i;
      continue;
    }
    size_t width = 0;
    // C0 and C1 could only begin overlong forms, 80 to BF are continuation bytes and F5 upward
    // lies past U+10FFFF, so all of these are faults of length 1.
    if (first >= 0xC2 && first <= 0xDF) width = 2;
    else if (first >= 0xE0 && first <= 0xEF) width = 3;
    else if (first >= 0xF0 && first <= 0xF4) width = 4;
    else return invalid(1, i);

    // Each following byte must exist (else the sequence is incomplete) and
    // continue the sequence (else the bytes read so far are the bad sequence).
    for (size_t k = 1; k < width; ++k) {
      if (i + k >= size) return incomplete(i);
      const uint8_t b = bytes[i + k];
      const bool ok = (k == 1) ? second_byte_ok(first, b) : is_continuation(b);
      // k is the number of bytes accepted so far: in E2 82 41 the third byte fails at k = 2, which
      // reports a 2-byte sequence.
      if (!ok) return invalid(k, i);
    }
    i += width;
  }
  return std::nullopt;
}

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

char32_t next_code_point(std::string_view text, size_t& at) {
  // Needs at < text.size(). For E2 82 AC the value grows from 0x2 to 0x82 to 0x20AC.
  const auto b0 = static_cast<uint8_t>(text[at]);
  size_t width = b0 < 0x80 ? 1 : b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
  if (at + width > text.size()) width = text.size() - at;  // defensive
  char32_t cp = width == 1 ? b0 : width == 2 ? (b0 & 0x1F) : width == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (size_t k = 1; k < width; ++k) cp = (cp << 6) | (static_cast<uint8_t>(text[at + k]) & 0x3F);
  at += width == 0 ? 1 : width;
  return cp;
}

bool is_blank(std::string_view text) {
  size_t at = 0;
  while (at < text.size()) {
    if (!is_unicode_space(next_code_point(text, at))) return false;
  }
  return true;
}

std::string strip_unicode_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t at = 0;
  while (at < text.size()) {
    const size_t start = at;
    // Copies the source bytes of the character, so nothing has to be encoded again.
    if (!is_unicode_space(next_code_point(text, at))) out.append(text.substr(start, at - start));
  }
  return out;
}

}  // namespace ovlix
