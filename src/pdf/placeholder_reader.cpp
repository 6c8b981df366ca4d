/*
 * Walks the tokens of one indirect object to find the byte offsets of its /ByteRange array and
 * hexadecimal /Contents string. ObjectTokens holds the read position; read_placeholder takes a key
 * and the first token of its value, and skip_value moves past the rest, so a key of the same name
 * inside a nested value is not matched. Offsets must be taken before reading on, because start()
 * and end() describe only the latest token.
 */
#include "pdf/placeholder_reader.h"

#include <memory>
#include <optional>

#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDFTokenizer.hh>

namespace ovlix::pdf {
namespace {

using Token = QPDFTokenizer::Token;

// Hostile objects are cut off after this many tokens.
constexpr int kMaxTokens = 1 << 20;

// Reads the caller's bytes in place, so they must outlive this object. input_ points at buffer_,
// which is therefore declared, and so constructed, first.
class ObjectTokens {
 public:
  ObjectTokens(ByteView bytes, uint64_t offset)
      : buffer_(const_cast<uint8_t*>(bytes.data()), bytes.size()),
        input_(std::make_shared<BufferInputSource>("signature", &buffer_)) {
    input_->seek(static_cast<qpdf_offset_t>(offset), SEEK_SET);
  }

  // The next token, or nothing at the end, on a bad token or past the limit.
  std::optional<Token> next() {
    // Tokens read again after rewind_to count again, so the limit bounds the work done and not
    // just the length of the object.
    if (++count_ > kMaxTokens) return std::nullopt;
    Token token = tokenizer_.readToken(input_, "signature", /*allow_bad=*/true);
    // With allow_bad set, the tokenizer returns malformed input as tt_bad and does not throw for
    // it, so damage and the end of input look the same to callers.
    if (token.getType() == QPDFTokenizer::tt_bad || token.getType() == QPDFTokenizer::tt_eof) return std::nullopt;
    return token;
  }
  uint64_t start() const { return static_cast<uint64_t>(input_->getLastOffset()); }
  uint64_t end() const { return static_cast<uint64_t>(input_->tell()); }
  void rewind_to(uint64_t offset) { input_->seek(static_cast<qpdf_offset_t>(offset), SEEK_SET); }

 private:
  Buffer buffer_;
  std::shared_ptr<InputSource> input_;
  QPDFTokenizer tokenizer_;
  int count_ = 0;
};

bool is(const std::optional<Token>& token, QPDFTokenizer::token_type_e type) {
  return token && token->getType() == type;
}

// Passes over the rest of a value that opened with `first`: a whole array
// or dictionary, or the "G R" of a reference after its number. Returns the
// offset of the closing bracket of an array or dictionary.
std::optional<uint64_t> skip_value(ObjectTokens& tokens, const Token& first) {
  const auto type = first.getType();
  if (type == QPDFTokenizer::tt_array_open || type == QPDFTokenizer::tt_dict_open) {
    // Both kinds of bracket share one counter: "[1 [2 3] 4]" goes 1, 2, 1, 0, and the token that
    // brings it to 0 is the one start() then refers to.
    int depth = 1;
    while (depth > 0) {
      const auto token = tokens.next();
      if (!token) return std::nullopt;
      if (is(token, QPDFTokenizer::tt_array_open) || is(token, QPDFTokenizer::tt_dict_open)) ++depth;
      if (is(token, QPDFTokenizer::tt_array_close) || is(token, QPDFTokenizer::tt_dict_close)) --depth;
    }
    return tokens.start();
  }
  if (type == QPDFTokenizer::tt_integer) {
    // An integer may be a plain number or the start of "12 0 R", which only the next two tokens
    // tell. If they do not complete a reference, reading goes back to just after the number;
    // otherwise the next key would be lost.
    const uint64_t after_number = tokens.end();
    const auto generation = tokens.next();
    const auto keyword = tokens.next();
    if (!(is(generation, QPDFTokenizer::tt_integer) && is(keyword, QPDFTokenizer::tt_word) &&
          keyword->getValue() == "R")) {
      tokens.rewind_to(after_number);
    }
  }
  return tokens.end();
}

}  // namespace

Result<SignaturePlaceholder> read_placeholder(ByteView bytes, ObjRef ref, uint64_t offset) {
  if (offset >= bytes.size()) return make_error("no /ByteRange");
  ObjectTokens tokens(bytes, offset);
  // The four declarators are initialized from left to right, so they receive the tokens of "N G
  // obj <<" in file order.
  const auto number = tokens.next(), generation = tokens.next(), keyword = tokens.next(), open = tokens.next();
  if (!is(number, QPDFTokenizer::tt_integer) || !is(generation, QPDFTokenizer::tt_integer) ||
      !is(keyword, QPDFTokenizer::tt_word) || keyword->getValue() != "obj" ||
      !is(open, QPDFTokenizer::tt_dict_open)) {
    return make_error("no /ByteRange");
  }

  SignaturePlaceholder placeholder;
  placeholder.object = ref;
  bool byte_range = false, contents = false;
  while (true) {
    const auto key = tokens.next();
    if (!key || is(key, QPDFTokenizer::tt_dict_close)) break;
    if (!is(key, QPDFTokenizer::tt_name)) return make_error("no /ByteRange");
    const auto value = tokens.next();
    // Stopping early is not an error in itself: placeholders already noted still count, and the
    // checks after the loop decide.
    if (!value) break;
    // Taken before skip_value, which may read further tokens and move both offsets.
    const uint64_t value_start = tokens.start();
    const uint64_t value_end = tokens.end();
    const std::optional<uint64_t> last = skip_value(tokens, *value);
    if (!last) break;
    if (key->getValue() == "/ByteRange" && is(value, QPDFTokenizer::tt_array_open)) {
      placeholder.byte_range_open = value_start;
      placeholder.byte_range_close = *last;
      // Literal and hexadecimal strings share one token type; the first byte tells them apart. For
      // "<00>" at offset 50 the value ends at 54, so contents_close is 53, the ">" itself.
      byte_range = true;
    } else if (key->getValue() == "/Contents" && is(value, QPDFTokenizer::tt_string) &&
               bytes[static_cast<size_t>(value_start)] == '<') {
      placeholder.contents_open = value_start;
      placeholder.contents_close = value_end - 1;
      contents = true;
    }
  }
  if (!byte_range) return make_error("no /ByteRange");
  if (!contents) return make_error("no /Contents");
  return placeholder;
}

}  // namespace ovlix::pdf
