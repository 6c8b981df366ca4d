/*
 * Converts between bytes and Base64 text, four symbols for every three bytes. Decoding checks the
 * length, padding and alphabet of the whole text before it produces a byte, so its second loop can
 * use the table without tests. Only the spare bits of a padded last group are checked after output
 * has begun.
 */
#include "base/base64.h"

#include <array>

namespace ovlix {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint8_t kInvalid = 0xFF;

constexpr std::array<uint8_t, 256> make_decode_table() {
  std::array<uint8_t, 256> table{};
  for (auto& entry : table) entry = kInvalid;
  // Symbol values stop at 63, so kInvalid cannot be mistaken for one.
  for (uint8_t i = 0; i < 64; ++i) table[static_cast<uint8_t>(kAlphabet[i])] = i;
  return table;
}
constexpr std::array<uint8_t, 256> kDecode = make_decode_table();

}  // namespace

std::string base64_encode(ByteView data) {
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    const uint32_t v = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8) | data[i + 2];
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  const size_t rest = data.size() - i;
  if (rest > 0) {
    // Missing bytes count as zero bits: the single byte "M" (0x4D) gives symbols 19 and 16, hence
    // "TQ==".
    uint32_t v = uint32_t{data[i]} << 16;
    if (rest == 2) v |= uint32_t{data[i + 1]} << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

Result<Bytes> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return make_error("invalid length");
  size_t padding = 0;
  // A non-empty text has at least four characters here, so looking at the second to last is in
  // range.
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  const size_t symbols = text.size() - padding;
  for (size_t i = 0; i < symbols; ++i) {
    const char c = text[i];
    // Any "=" left among the symbols is misplaced: "A===" counts two as padding and fails on the
    // one at offset 1.
    if (c == '=') return make_error("invalid padding");
    if (kDecode[static_cast<uint8_t>(c)] == kInvalid)
      return make_error("invalid symbol at offset " + std::to_string(i));
  }

  Bytes out;
  // Exact, so push_back never reallocates: 2 symbols give 1 byte, 3 give 2 and 4 give 3.
  out.reserve(symbols * 3 / 4);
  uint32_t bits = 0;
  int count = 0;
  for (size_t i = 0; i < symbols; ++i) {
    bits = (bits << 6) | kDecode[static_cast<uint8_t>(text[i])];
    if (++count == 4) {
      out.push_back(static_cast<uint8_t>(bits >> 16));
      out.push_back(static_cast<uint8_t>(bits >> 8));
      out.push_back(static_cast<uint8_t>(bits));
      bits = 0;
      count = 0;
    }
  }
  // Count can only be 2 or 3 here, since the length is a multiple of 4 and at most two "=" were
  // removed.
  if (count > 0) {
    // Two symbols carry one byte and four spare bits; three carry two bytes
    // and two spare bits. Spare bits must be zero in the canonical form.
    const int spare = count == 2 ? 4 : 2;
    // "TQ==" leaves bits at 0x4D0, whose low four bits are zero, and yields 0x4D; "TR==" leaves
    // 0x4D1 and is refused.
    if ((bits & ((1u << spare) - 1)) != 0) {
      wipe(out);
      return make_error("non-zero trailing bits");
    }
    bits >>= spare;
    if (count == 3) out.push_back(static_cast<uint8_t>(bits >> 8));
    out.push_back(static_cast<uint8_t>(bits));
  }
  return out;
}

}  // namespace ovlix
