/*
 * Steps over PDF objects in raw bytes without building them, noting only the integers and names
 * that are direct values of the outermost dictionary. One position, at_, is shared by the methods
 * and moves forward as they consume input. object picks a branch by the first byte, and recurses
 * through arrays and dictionary for nested values. keyword and unsigned_integer leave the position
 * alone when they fail, which lets object try a reading and fall back; after a failed object the
 * position is not restored.
 */
#include "pdf/token_scanner.h"

namespace ovlix::pdf {
namespace {

bool is_delimiter(uint8_t c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/' ||
         c == '%';
}
bool is_regular(uint8_t c) { return !is_white_space(c) && !is_delimiter(c); }
bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }

// Deeper nesting than this is not a structural dictionary.
constexpr int kMaxNesting = 64;

}  // namespace

bool is_white_space(uint8_t c) { return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

void TokenScanner::skip_space(bool comments) {
  while (at_ < pdf_.size()) {
    if (is_white_space(pdf_[at_])) {
      ++at_;
    } else if (comments && pdf_[at_] == '%') {
      while (at_ < pdf_.size() && pdf_[at_] != '\n' && pdf_[at_] != '\r') ++at_;
    } else {
      break;
    }
  }
}

bool TokenScanner::keyword(std::string_view word) {
  if (at_ + word.size() > pdf_.size() || as_text(pdf_.subspan(at_, word.size())) != word) return false;
  const size_t after = at_ + word.size();
  // A longer word must not match by its beginning, so "R" is not found in "Root". Only "%%EOF" may
  // run straight into the next byte.
  if (after < pdf_.size() && is_regular(pdf_[after]) && word != "%%EOF") return false;
  at_ = after;
  return true;
}

// Reads 18 digits at most, which keeps the value within int64_t. A 19th digit counts as a regular
// byte and makes the call fail, as does the point in "12.5".
std::optional<int64_t> TokenScanner::unsigned_integer() {
  size_t i = at_;
  int64_t value = 0;
  while (i < pdf_.size() && is_digit(pdf_[i]) && i - at_ < 18) value = value * 10 + (pdf_[i++] - '0');
  if (i == at_ || (i < pdf_.size() && is_regular(pdf_[i]))) return std::nullopt;
  at_ = i;
  return value;
}

bool TokenScanner::object(DictionarySummary* top, int depth, std::optional<int64_t>* integer, std::string* name) {
  if (depth > kMaxNesting) return false;
  skip_space();
  if (done()) return false;
  const uint8_t c = pdf_[at_];
  if (c == '<' && at_ + 1 < pdf_.size() && pdf_[at_ + 1] == '<') return dictionary(top, depth);
  if (c == '<') return skip_past('>');
  if (c == '(') return literal_string();
  if (c == '[') {
    ++at_;
    for (;;) {
      skip_space();
      if (done()) return false;
      if (pdf_[at_] == ']') {
        ++at_;
        return true;
      }
      if (!object(nullptr, depth + 1)) return false;
    }
  }
  if (c == '/') {
    size_t end = at_ + 1;
    while (end < pdf_.size() && is_regular(pdf_[end])) ++end;
    if (name) *name = std::string(as_text(pdf_.subspan(at_, end - at_)));
    at_ = end;
    return true;
  }
  if (is_digit(c)) {
    auto value = unsigned_integer();
    if (!value) return skip_regular();
    // "N G R" is a reference, not an integer.
    const size_t after = at_;
    skip_space();
    // For "12 0 R" nothing is stored in integer. For "12 0 5" the position goes back to just after
    // 12, so the 0 is read as the next object.
    if (unsigned_integer()) {
      skip_space();
      if (keyword("R")) return true;
    }
    at_ = after;
    if (integer) *integer = value;
    return true;
  }
  if (is_regular(c)) return skip_regular();
  // A closing delimiter with nothing open ends the scan as malformed.
  return false;
}

bool TokenScanner::dictionary(DictionarySummary* top, int depth) {
  at_ += 2;
  for (;;) {
    skip_space();
    if (done()) return false;
    if (pdf_[at_] == '>') {
      if (at_ + 1 < pdf_.size() && pdf_[at_ + 1] == '>') {
        at_ += 2;
        return true;
      }
      return false;
    }
    std::string key;
    if (pdf_[at_] != '/' || !object(nullptr, depth + 1, nullptr, &key)) return false;
    std::optional<int64_t> integer;
    std::string name;
    // Nested values get no summary, so a key inside an inner dictionary cannot overwrite an outer
    // one. Keys and names keep their leading slash.
    if (!object(nullptr, depth + 1, &integer, &name)) return false;
    if (top && integer) top->integers[key] = *integer;
    if (top && !name.empty()) top->names[key] = name;
  }
}

bool TokenScanner::literal_string() {
  int open = 0;
  for (; at_ < pdf_.size(); ++at_) {
    const uint8_t c = pdf_[at_];
    if (c == '\\') {
      // Steps over the escaped byte, so "\)" does not close the string.
      ++at_;
    } else if (c == '(') {
      ++open;
    } else if (c == ')' && --open == 0) {
      ++at_;
      return true;
    }
  }
  return false;
}

bool TokenScanner::skip_past(uint8_t close) {
  while (at_ < pdf_.size() && pdf_[at_] != close) ++at_;
  if (done()) return false;
  ++at_;
  return true;
}

bool TokenScanner::skip_regular() {
  const size_t start = at_;
  while (at_ < pdf_.size() && is_regular(pdf_[at_])) ++at_;
  return at_ > start;
}

}  // namespace ovlix::pdf
