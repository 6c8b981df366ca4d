#include "options/options_json.h"

#include <algorithm>
#include <string>

#include "base/utf8.h"

namespace ovlix {
namespace {

using nlohmann::json;

// Re-reads a faulty text to learn what the DOM parser does not expose: the
// byte position of the fault and the token text that its message echoes.
class FaultCapture : public nlohmann::json_sax<json> {
 public:
  size_t position = 0;
  std::string token;
  std::string what;

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(size_t at, const std::string& last_token,
                   const nlohmann::detail::exception& ex) override {
    position = at;
    token = last_token;
    what = ex.what();
    return false;
  }
};

void erase_first(std::string& text, const std::string& part) {
  const size_t at = text.find(part);
  if (at != std::string::npos) text.erase(at, part.size());
}

bool ends_with(const std::string& text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// " at line L column C" for the reader's position, which counts characters
// read so far: line = 1 + line feeds before it, column = characters read on
// that line (the end of input counts as one more character).
std::string position_text(std::string_view text, size_t position) {
  const std::string_view before = text.substr(0, std::min(position, text.size()));
  const size_t line = 1 + static_cast<size_t>(std::count(before.begin(), before.end(), '\n'));
  const size_t last_feed = before.rfind('\n');
  const size_t column = last_feed == std::string_view::npos ? position : position - last_feed - 1;
  return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// The reader's description of the fault in `text`, without its exception tag,
// its own position text and any echo of the input.
std::string describe_fault(std::string_view text) {
  FaultCapture fault;
  json::sax_parse(text.begin(), text.end(), &fault, nlohmann::json::input_format_t::json,
                  /*strict=*/true, /*ignore_comments=*/false);

  std::string reason = fault.what;
  const size_t tag_end = reason.find("] ");  // "[json.exception.parse_error.101] "
  if (tag_end != std::string::npos) reason.erase(0, tag_end + 2);
  if (reason.starts_with("parse error at line ")) {
    const size_t colon = reason.find(": ");
    reason.erase(0, colon == std::string::npos ? reason.size() : colon + 2);
  }
  erase_first(reason, "; last read: '" + fault.token + "'");
  erase_first(reason, " parsing '" + fault.token + "'");  // "number overflow parsing '1e500'"

  if (ends_with(reason, "; expected end of input")) reason = "trailing characters";
  // The echo removal above leaves only the reader's fixed wording; should an
  // unexpected form slip through, keep the message valid UTF-8 regardless.
  if (utf8_fault(reason)) {
    std::replace_if(reason.begin(), reason.end(),
                    [](char c) { return static_cast<unsigned char>(c) >= 0x80; }, '?');
  }
  return reason + position_text(text, fault.position);
}

}  // namespace

Result<json> parse_options_json(std::string_view text) {
  if (is_valid_utf8(as_bytes(text)) && is_blank(text)) return json::object();
  // The reader skips a leading byte order mark; the document form allows only
  // ASCII white space before the value, so report it like any stray byte.
  if (text.starts_with("\xEF\xBB\xBF")) {
    return make_error("options JSON: syntax error while parsing value - invalid literal" +
                      position_text(text, 1));
  }
  try {
    return json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/true,
                       /*ignore_comments=*/false);
  } catch (const json::exception&) {
    return make_error("options JSON: " + describe_fault(text));
  }
}

}  // namespace ovlix
