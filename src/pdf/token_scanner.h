// PDF tokens read straight from a file's bytes, without building objects:
// enough to follow the file's structure (its cross-reference sections) on a
// file mapped from disk, where the object model would read it whole.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/bytes.h"

namespace ovlix::pdf {

bool is_white_space(uint8_t c);

// What a dictionary's top level says, as far as the structure needs it.
struct DictionarySummary {
  std::map<std::string, int64_t> integers;  // direct integers only
  std::map<std::string, std::string> names;
};

class TokenScanner {
 public:
  TokenScanner(ByteView pdf, size_t at) : pdf_(pdf), at_(at) {}
  size_t at() const { return at_; }
  bool done() const { return at_ >= pdf_.size(); }

  // Passes over white space, and comments when `comments`.
  void skip_space(bool comments = true);
  // The keyword at the position (not followed by a regular character).
  bool keyword(std::string_view word);
  std::optional<int64_t> unsigned_integer();
  // One object; a dictionary's top-level direct integers and names go to
  // `top` when given.
  bool object(DictionarySummary* top, int depth = 0, std::optional<int64_t>* integer = nullptr,
              std::string* name = nullptr);

 private:
  bool dictionary(DictionarySummary* top, int depth);
  bool literal_string();
  bool skip_past(uint8_t close);
  bool skip_regular();

  ByteView pdf_;
  size_t at_;
};

}  // namespace ovlix::pdf
