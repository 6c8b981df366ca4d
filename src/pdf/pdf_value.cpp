/*
 * Turns value trees into PDF syntax by appending to one output string, and builds the strings and
 * numbers that go into them. serialize visits a value's variant and calls itself for array items
 * and dictionary values, handing the same string and slot record down, so recorded offsets count
 * from the start of that string at any nesting depth. Dictionaries are flat lists searched from
 * the front, which keeps insertion order; a pointer from get holds only until an entry is added or
 * removed.
 */
#include "pdf/pdf_value.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "base/utf8.h"

namespace ovlix::pdf {
namespace {

bool is_regular_name_char(unsigned char c) {
  // Delimiters, white space, "#" and anything outside printable ASCII are
  // written as #xx.
  if (c < 0x21 || c > 0x7E) return false;
  switch (c) {
    case '(': case ')': case '<': case '>': case '[': case ']':
    case '{': case '}': case '/': case '%': case '#':
      return false;
    default:
      return true;
  }
}

// Works byte by byte, so a multi-byte character becomes several escapes: "A é" in UTF-8 is written
// /A#20#C3#A9. The bytes are read as unsigned so that c >> 4 stays within 0 to 15.
void serialize_name(const std::string& text, std::string& out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '/';
  for (unsigned char c : text) {
    if (is_regular_name_char(c)) {
      out += static_cast<char>(c);
    } else {
      out += '#';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
}

// Parentheses are escaped even when balanced, so the first bare ")" is the end of the string. In
// the literal form other bytes, line feeds included, go out unchanged.
void serialize_string(const String& s, std::string& out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (s.hex) {
    out += '<';
    for (unsigned char c : s.bytes) {
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
    out += '>';
    return;
  }
  out += '(';
  for (char c : s.bytes) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '(': out += "\\("; break;
      case ')': out += "\\)"; break;
      case '\r': out += "\\r"; break;  // a bare CR would be read back as LF
      default: out += c;
    }
  }
  out += ')';
}

}  // namespace

Dict::Dict(std::initializer_list<std::pair<std::string, Value>> entries) {
  // Going through set means that a key listed twice keeps its first position and takes its last
  // value.
  for (const auto& [key, value] : entries) set(key, value);
}

Dict& Dict::set(std::string_view key, Value value) {
  if (Value* existing = get(key)) {
    *existing = std::move(value);
  } else {
    entries_.emplace_back(std::string(key), std::move(value));
  }
  return *this;
}

const Value* Dict::get(std::string_view key) const {
  for (const auto& entry : entries_) {
    if (entry.first == key) return &entry.second;
  }
  return nullptr;
}

Value* Dict::get(std::string_view key) {
  for (auto& entry : entries_) {
    if (entry.first == key) return &entry.second;
  }
  return nullptr;
}

bool Dict::empty() const { return entries_.empty(); }

void Dict::remove(std::string_view key) {
  std::erase_if(entries_, [&](const auto& entry) { return entry.first == key; });
}

String text_string(std::string_view utf8) {
  bool ascii = true;
  for (unsigned char c : utf8) ascii = ascii && c < 0x80;
  // Bytes that are not valid UTF-8 are kept as they are, so the loop below decodes valid text
  // only.
  if (ascii || !is_valid_utf8(as_bytes(utf8))) return literal(utf8);
  std::string out = "\xFE\xFF";
  size_t at = 0;
  auto put16 = [&out](uint32_t unit) {
    out += static_cast<char>(unit >> 8);
    out += static_cast<char>(unit & 0xFF);
  };
  while (at < utf8.size()) {
    char32_t cp = next_code_point(utf8, at);
    if (cp >= 0x10000) {
      // A surrogate pair: U+1F600 less 0x10000 is 0xF600; its upper bits 0x3D give D83D and its
      // lower ten bits 0x200 give DE00.
      cp -= 0x10000;
      put16(0xD800 + (cp >> 10));
      put16(0xDC00 + (cp & 0x3FF));
    } else {
      put16(cp);
    }
  }
  return String{out, false};
}

std::string format_fixed(double value, int decimals) {
  char buffer[400];  // room for any double in fixed notation
  // The largest double has 309 digits before the point, so up to 88 decimals fit beside a sign;
  // snprintf cuts off longer output.
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return buffer;
}

namespace {

// A template so that each type picks its own to_chars overload: 0.1f gives 0.1, while the same
// value widened to double would give 0.10000000149011612.
template <typename Number>
std::string shortest_fixed(Number value) {
  char buffer[400];  // room for any double in fixed notation
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return std::string(buffer, result.ptr);
}

}  // namespace

std::string format_shortest(double value) { return shortest_fixed(value); }
std::string format_shortest(float value) { return shortest_fixed(value); }

void serialize(const Value& value, std::string& out, SlotOffsets* slots) {
  std::visit(
      [&out, slots](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, Null>) {
          out += "null";
        } else if constexpr (std::is_same_v<T, bool>) {
          out += v ? "true" : "false";
        } else if constexpr (std::is_same_v<T, int64_t>) {
          out += std::to_string(v);
        } else if constexpr (std::is_same_v<T, Real>) {
          out += v.text;
        } else if constexpr (std::is_same_v<T, Name>) {
          serialize_name(v.text, out);
        } else if constexpr (std::is_same_v<T, String>) {
          serialize_string(v, out);
        } else if constexpr (std::is_same_v<T, Array>) {
          out += '[';
          for (size_t i = 0; i < v.size(); ++i) {
            if (i != 0) out += ' ';
            serialize(v[i], out, slots);
          }
          out += ']';
        } else if constexpr (std::is_same_v<T, Dict>) {
          // Each key brings its own leading space, so an empty dictionary comes out as "<< >>".
          out += "<<";
          for (const auto& [key, item] : v.entries()) {
            out += ' ';
            serialize_name(key, out);
            out += ' ';
            serialize(item, out, slots);
          }
          out += " >>";
        } else if constexpr (std::is_same_v<T, ObjRef>) {
          out += std::to_string(v.number) + " " + std::to_string(v.generation) + " R";
        } else if constexpr (std::is_same_v<T, Raw>) {
          // Measured before the text is appended: with 10 bytes in `out`, a placeholder of 5
          // characters gets first 10 and last 14. Empty text has no last byte and records nothing.
          if (slots != nullptr && v.slot == Slot::kByteRange && !v.text.empty()) {
            slots->byte_range_first = out.size();
            slots->byte_range_last = out.size() + v.text.size() - 1;
          }
          if (slots != nullptr && v.slot == Slot::kContents && !v.text.empty()) {
            slots->contents_first = out.size();
            slots->contents_last = out.size() + v.text.size() - 1;
          }
          out += v.text;
        }
      },
      value.variant());
}

std::string serialize(const Value& value) {
  std::string out;
  serialize(value, out);
  return out;
}

}  // namespace ovlix::pdf
