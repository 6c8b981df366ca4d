#include "pdf_date.h"

namespace ovlix::pdf {
namespace {

// Reads a two-digit field within [low, high] at text[at]; advances `at`.
bool two_digits(std::string_view text, size_t& at, int low, int high) {
  if (at + 2 > text.size()) return false;
  const char a = text[at], b = text[at + 1];
  if (a < '0' || a > '9' || b < '0' || b > '9') return false;
  const int value = (a - '0') * 10 + (b - '0');
  if (value < low || value > high) return false;
  at += 2;
  return true;
}

}  // namespace

bool is_pdf_date(std::string_view text) {
  if (text.size() < 6 || !text.starts_with("D:")) return false;
  for (size_t i = 2; i < 6; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  size_t at = 6;
  // Month, day, hour, minute, second: each optional once the one before it
  // is missing.
  struct Field {
    int low, high;
  };
  for (const Field field : {Field{1, 12}, Field{1, 31}, Field{0, 23}, Field{0, 59}, Field{0, 59}}) {
    if (at == text.size()) return true;
    if (!two_digits(text, at, field.low, field.high)) return false;
  }
  if (at == text.size()) return true;
  const char relation = text[at++];
  if (relation != '+' && relation != '-' && relation != 'Z') return false;
  if (at == text.size()) return true;
  if (!two_digits(text, at, 0, 23)) return false;
  if (at == text.size()) return true;
  if (text[at++] != '\'') return false;
  if (at == text.size()) return true;
  if (!two_digits(text, at, 0, 59)) return false;
  if (at < text.size() && text[at] == '\'') ++at;
  return at == text.size();
}

}  // namespace ovlix::pdf
