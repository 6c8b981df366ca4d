// PDF values built by the library, with dictionaries that keep their keys in
// the order they were set, so every object comes out exactly as written.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/bytes.h"

namespace ovlix::pdf {

struct ObjRef {
  uint32_t number = 0;
  uint16_t generation = 0;
  bool operator==(const ObjRef&) const = default;
  auto operator<=>(const ObjRef&) const = default;
};

class Value;
using Array = std::vector<Value>;

// A dictionary whose entries keep their insertion order. Setting an existing
// key replaces its value in place.
class Dict {
 public:
  Dict() = default;
  Dict(std::initializer_list<std::pair<std::string, Value>> entries);

  Dict& set(std::string_view key, Value value);
  const Value* get(std::string_view key) const;
  Value* get(std::string_view key);
  bool has(std::string_view key) const { return get(key) != nullptr; }
  void remove(std::string_view key);
  const std::vector<std::pair<std::string, Value>>& entries() const { return entries_; }
  bool empty() const;

 private:
  std::vector<std::pair<std::string, Value>> entries_;  // keys without the "/"
};

struct Null {};
struct Name { std::string text; };        // without the leading "/"
struct Real { std::string text; };        // already formatted ("0.5", "1.0")
struct String {                           // bytes of a PDF string
  std::string bytes;
  bool hex = false;                       // write as <...> instead of (...)
};
// Placeholders whose position in the written bytes the writer reports, so
// that later stages fill them in without looking for them.
enum class Slot : uint8_t { kNone, kByteRange, kContents };

// Text already in PDF syntax, written as is (values taken over from the
// input document, placeholders).
struct Raw {
  std::string text;
  Slot slot = Slot::kNone;
};

class Value {
 public:
  using Variant = std::variant<Null, bool, int64_t, Real, Name, String, Array, Dict, ObjRef, Raw>;

  Value() : v_(Null{}) {}
  Value(bool b) : v_(b) {}
  Value(int v) : v_(int64_t{v}) {}
  Value(int64_t v) : v_(v) {}
  Value(uint32_t v) : v_(int64_t{v}) {}
  Value(Real r) : v_(std::move(r)) {}
  Value(Name n) : v_(std::move(n)) {}
  Value(String s) : v_(std::move(s)) {}
  Value(Array a) : v_(std::move(a)) {}
  Value(Dict d) : v_(std::move(d)) {}
  Value(ObjRef r) : v_(r) {}
  Value(Raw r) : v_(std::move(r)) {}

  const Variant& variant() const { return v_; }
  Variant& variant() { return v_; }
  template <typename T> const T* as() const { return std::get_if<T>(&v_); }
  template <typename T> T* as() { return std::get_if<T>(&v_); }

 private:
  Variant v_;
};

inline Name name(std::string_view text) { return Name{std::string(text)}; }
inline String literal(std::string_view bytes) { return String{std::string(bytes), false}; }
// A text string: ASCII stays a literal string, anything else becomes UTF-16BE
// with a byte-order mark, as viewers expect for non-Latin text.
String text_string(std::string_view utf8);

// A body of an indirect object: a value, or a stream (dictionary + data).
struct Stream {
  Dict dict;       // /Length is written by the serializer; do not set it
  Bytes data;
  // Data that outlives every update (the built-in pictures), written in
  // place of `data` when set, so that it is not copied for each document.
  ByteView lasting_data;

  ByteView content() const { return lasting_data.empty() ? ByteView(data) : lasting_data; }
};

using ObjectBody = std::variant<Value, Stream>;

// Where the serializer wrote each marked placeholder: the offsets of its
// first and last byte in the output string (npos when the value held none).
struct SlotOffsets {
  size_t byte_range_first = npos, byte_range_last = npos;
  size_t contents_first = npos, contents_last = npos;
};

// PDF syntax for a value ("<< /Type /Sig ... >>"), appended to `out`; the
// offsets of marked placeholders go to `slots` when given.
void serialize(const Value& value, std::string& out, SlotOffsets* slots = nullptr);
std::string serialize(const Value& value);
// Real numbers as the content streams and dictionaries write them.
std::string format_fixed(double value, int decimals);
// The shortest decimal that reads back as `value` (199, 199.5), never in
// exponent form.
std::string format_shortest(double value);
std::string format_shortest(float value);

}  // namespace ovlix::pdf
