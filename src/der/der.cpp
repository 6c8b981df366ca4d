/*
 * Parses and writes DER. Reading goes through one header check, which bounds an element before a
 * view of it is handed out; those views point into the caller's buffer and are not copies. The
 * Builder writes contents first and fixes the length afterwards, so nested elements close from the
 * inside out. The reader accepts only minimal lengths, the form the Builder writes.
 */
#include "der/der.h"

#include <algorithm>
#include <charconv>
#include <vector>

namespace ovlix::der {
namespace {

// Parses identifier and length at the start of `in`. Only the DER forms are
// accepted: single-octet tags, definite minimal lengths.
bool parse_header(ByteView in, uint8_t* tag, size_t* header_len, size_t* body_len) {
  if (in.size() < 2) return false;
  const uint8_t t = in[0];
  if ((t & 0x1F) == 0x1F) return false;  // high tag number form
  const uint8_t first = in[1];
  size_t len = 0;
  size_t header = 2;
  if (first < 0x80) {
    len = first;
  } else {
    const size_t count = first & 0x7F;
    // The length octets 82 01 0A give count 2, length 266 and a 4-octet header. Limiting count to
    // sizeof(size_t) keeps the shifts below from losing bits.
    if (count == 0 || count > sizeof(size_t) || in.size() < 2 + count) return false;
    if (in[2] == 0) return false;  // leading zero: not minimal
    for (size_t i = 0; i < count; ++i) len = (len << 8) | in[2 + i];
    if (len < 0x80) return false;  // long form for a short length
    header = 2 + count;
  }
  // `header` never exceeds in.size() here, so the subtraction cannot wrap, while header + len
  // could.
  if (len > in.size() - header) return false;
  *tag = t;
  *header_len = header;
  *body_len = len;
  return true;
}

}  // namespace

bool Reader::read_any(uint8_t* tag, ByteView* contents, ByteView* whole) {
  uint8_t t = 0;
  size_t header = 0, len = 0;
  if (!parse_header(data_, &t, &header, &len)) return false;
  if (tag) *tag = t;
  if (contents) *contents = data_.subspan(header, len);
  if (whole) *whole = data_.subspan(0, header + len);
  data_ = data_.subspan(header + len);
  return true;
}

bool Reader::read(uint8_t tag, ByteView* contents) {
  if (!next_is(tag)) return false;
  return read_any(nullptr, contents);
}

bool Reader::read(uint8_t tag, Reader* contents) {
  ByteView body;
  if (!read(tag, &body)) return false;
  *contents = Reader(body);
  return true;
}

bool Reader::read_element(uint8_t tag, ByteView* whole) {
  if (!next_is(tag)) return false;
  return read_any(nullptr, nullptr, whole);
}

bool Reader::skip_optional(uint8_t tag) {
  if (!next_is(tag)) return true;
  return read_any(nullptr, nullptr);
}

bool Reader::read_oid_text(std::string* dotted) {
  // Works on a copy that is assigned back only at the end, so a bad OID leaves the reader where it
  // was.
  Reader copy = *this;
  ByteView body;
  if (!copy.read(kOid, &body) || body.empty()) return false;
  std::string text;
  uint64_t value = 0;
  bool first = true;
  for (size_t i = 0; i < body.size(); ++i) {
    if (value == 0 && body[i] == 0x80) return false;  // non-minimal sub-identifier
    // Checked before the shift by 7, which would otherwise push the top bits out of the 64.
    if (value > (UINT64_MAX >> 7)) return false;
    value = (value << 7) | (body[i] & 0x7F);
    if (body[i] & 0x80) {
      if (i + 1 == body.size()) return false;  // truncated
      continue;
    }
    if (first) {
      // The first sub-identifier packs two arcs as arc0 * 40 + arc1: 42 gives 1.2, and 120 gives
      // 2.40, because from 80 up the first arc is 2.
      const uint64_t arc0 = value < 40 ? 0 : value < 80 ? 1 : 2;
      text = std::to_string(arc0) + "." + std::to_string(value - arc0 * 40);
      first = false;
    } else {
      text += "." + std::to_string(value);
    }
    value = 0;
  }
  *dotted = std::move(text);
  *this = copy;
  return true;
}

bool Reader::read_uint64(uint64_t* value) {
  Reader copy = *this;
  ByteView body;
  if (!copy.read(kInteger, &body) || body.empty()) return false;
  if (body[0] & 0x80) return false;  // negative
  if (body.size() > 1 && body[0] == 0 && !(body[1] & 0x80)) return false;  // not minimal
  // Drops the sign octet before the size test, so values from 2^63 up, nine octets long, still
  // fit. For zero this leaves an empty body and the loop gives 0.
  if (body[0] == 0) body = body.subspan(1);
  if (body.size() > 8) return false;
  uint64_t v = 0;
  for (uint8_t b : body) v = (v << 8) | b;
  *value = v;
  *this = copy;
  return true;
}

Result<void> check_single_element(ByteView bytes) {
  Reader reader(bytes);
  if (bytes.empty()) return make_error("empty input");
  if (!reader.read_any(nullptr, nullptr)) return make_error("malformed DER element header or length");
  if (!reader.empty()) return make_error("trailing data after the DER element");
  return {};
}

void Builder::add_primitive(uint8_t tag, ByteView contents) {
  add(tag, [&](Builder& b) { b.add_raw(contents); });
}

void Builder::add(uint8_t tag, const Body& body) {
  // An index and not a pointer: `body` can grow `out_` and move its storage.
  const size_t start = out_.size();
  out_.push_back(tag);
  out_.push_back(0);  // length placeholder, widened below when needed
  body(*this);
  const size_t len = out_.size() - start - 2;
  if (len < 0x80) {
    out_[start + 1] = static_cast<uint8_t>(len);
    return;
  }
  uint8_t length_octets[sizeof(size_t)];
  size_t count = 0;
  // Collected low octet first, then written in reverse. A body of 300 octets gets the length 82 01
  // 2C, so its contents move up by two.
  for (size_t v = len; v != 0; v >>= 8) length_octets[count++] = static_cast<uint8_t>(v & 0xFF);
  out_[start + 1] = static_cast<uint8_t>(0x80 | count);
  out_.insert(out_.begin() + static_cast<std::ptrdiff_t>(start + 2), count, 0);
  for (size_t i = 0; i < count; ++i) out_[start + 2 + i] = length_octets[count - 1 - i];
}

void Builder::add_set_of(uint8_t tag, const Body& body) {
  // The elements are first built on their own so that they can be split and sorted. The views in
  // `encodings` point into `elements`, which must not change until they have been copied out.
  Builder elements;
  body(elements);
  std::vector<ByteView> encodings;
  Reader reader(elements.bytes());
  while (!reader.empty()) {
    ByteView whole;
    if (!reader.read_any(nullptr, nullptr, &whole)) break;  // builders write valid DER
    encodings.push_back(whole);
  }
  std::sort(encodings.begin(), encodings.end(), [](ByteView a, ByteView b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
  });
  add(tag, [&](Builder& b) {
    for (ByteView e : encodings) b.add_raw(e);
  });
}

void Builder::add_uint64(uint64_t value) {
  // Nine octets: eight for the value and a zero in front when its top bit is set, as 128 becomes
  // 00 80.
  uint8_t octets[9];
  size_t count = 0;
  do {
    octets[count++] = static_cast<uint8_t>(value & 0xFF);
    value >>= 8;
  } while (value != 0);
  if (octets[count - 1] & 0x80) octets[count++] = 0;  // keep it positive
  Bytes body(count);
  for (size_t i = 0; i < count; ++i) body[i] = octets[count - 1 - i];
  add_primitive(kInteger, body);
}

Bytes encode_oid_contents(std::string_view dotted) {
  std::vector<uint64_t> arcs;
  size_t at = 0;
  while (at <= dotted.size()) {
    size_t dot = dotted.find('.', at);
    if (dot == std::string_view::npos) dot = dotted.size();
    uint64_t arc = 0;
    std::from_chars(dotted.data() + at, dotted.data() + dot, arc);
    arcs.push_back(arc);
    at = dot + 1;
  }
  Bytes out;
  // Seven bits per octet, high group first, with the top bit set on all but the last: 840 becomes
  // 86 48. Ten groups are enough for 64 bits.
  auto put = [&out](uint64_t v) {
    uint8_t groups[10];
    size_t n = 0;
    do {
      groups[n++] = static_cast<uint8_t>(v & 0x7F);
      v >>= 7;
    } while (v != 0);
    while (n > 1) out.push_back(static_cast<uint8_t>(groups[--n] | 0x80));
    out.push_back(groups[0]);
  };
  if (arcs.size() >= 2) {
    put(arcs[0] * 40 + arcs[1]);
    for (size_t i = 2; i < arcs.size(); ++i) put(arcs[i]);
  }
  return out;
}

void Builder::add_oid(std::string_view dotted) { add_primitive(kOid, encode_oid_contents(dotted)); }

}  // namespace ovlix::der
