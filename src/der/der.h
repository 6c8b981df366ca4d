// One compact DER reader and writer for every ASN.1 structure the library
// reads or writes. The reader is a view that only ever shrinks and never
// indexes past its end; the writer fixes each element's length when the
// element is closed, so no caller computes a length by hand.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/result.h"

namespace ovlix::der {

// Tags (single identifier octet; the library never needs high tag numbers).
enum Tag : uint8_t {
  kBoolean = 0x01,
  kInteger = 0x02,
  kBitString = 0x03,
  kOctetString = 0x04,
  kNull = 0x05,
  kOid = 0x06,
  kEnumerated = 0x0A,
  kUtf8String = 0x0C,
  kPrintableString = 0x13,
  kT61String = 0x14,
  kIa5String = 0x16,
  kUtcTime = 0x17,
  kGeneralizedTime = 0x18,
  kBmpString = 0x1E,
  kSequence = 0x30,
  kSet = 0x31,
};
constexpr uint8_t kConstructed = 0x20;
constexpr uint8_t kContextSpecific = 0x80;
// [n] with the constructed bit, as used for EXPLICIT and constructed IMPLICIT.
constexpr uint8_t context_constructed(unsigned n) {
  return static_cast<uint8_t>(kContextSpecific | kConstructed | n);
}
constexpr uint8_t context_primitive(unsigned n) {
  return static_cast<uint8_t>(kContextSpecific | n);
}

// Reads DER from a byte view. Every read either succeeds and advances past
// what it read, or fails and leaves the reader unchanged.
class Reader {
 public:
  Reader() = default;
  explicit Reader(ByteView bytes) : data_(bytes) {}

  bool empty() const { return data_.empty(); }
  size_t size() const { return data_.size(); }
  ByteView remaining() const { return data_; }

  // Tag of the next element, or 0 when there is none.
  uint8_t peek_tag() const { return data_.empty() ? 0 : data_[0]; }
  bool next_is(uint8_t tag) const { return peek_tag() == tag && !data_.empty(); }

  // Reads one element of any tag: `tag`, its contents, and the whole
  // encoding (identifier, length and contents).
  bool read_any(uint8_t* tag, ByteView* contents, ByteView* whole = nullptr);
  // Reads one element that must carry `tag`; gives its contents.
  bool read(uint8_t tag, ByteView* contents);
  bool read(uint8_t tag, Reader* contents);
  // Reads one element with `tag` and gives its whole encoding.
  bool read_element(uint8_t tag, ByteView* whole);
  // Skips one element with `tag` if it is next; fails only on bad encoding.
  bool skip_optional(uint8_t tag);
  bool skip(uint8_t tag) { ByteView ignored; return read(tag, &ignored); }

  bool read_oid_text(std::string* dotted);
  // Reads a non-negative INTEGER that fits in 64 bits.
  bool read_uint64(uint64_t* value);

 private:
  ByteView data_;
};

// Checks that `bytes` is exactly one DER element; gives a description of the
// fault otherwise.
Result<void> check_single_element(ByteView bytes);

// Builds DER into a byte vector.
class Builder {
 public:
  using Body = std::function<void(Builder&)>;

  Builder() = default;

  // Appends an element whose contents `body` writes.
  void add(uint8_t tag, const Body& body);
  void add_sequence(const Body& body) { add(kSequence, body); }
  // Appends a SET OF whose elements `body` writes, sorted into DER order
  // (ascending by encoding, X.690 11.6).
  void add_set_of(uint8_t tag, const Body& body);
  void add_set_of(const Body& body) { add_set_of(kSet, body); }

  void add_primitive(uint8_t tag, ByteView contents);
  void add_octet_string(ByteView contents) { add_primitive(kOctetString, contents); }
  void add_uint64(uint64_t value);
  void add_null() { add_primitive(kNull, {}); }
  // dotted must be a well-formed OID text ("1.2.840.113549.1.7.2").
  void add_oid(std::string_view dotted);
  // Appends bytes that already are complete DER elements.
  void add_raw(ByteView encoded) { out_.insert(out_.end(), encoded.begin(), encoded.end()); }

  const Bytes& bytes() const { return out_; }
  Bytes take() { return std::move(out_); }

 private:
  Bytes out_;
};

// DER contents octets of an OID given in dotted text.
Bytes encode_oid_contents(std::string_view dotted);

}  // namespace ovlix::der
