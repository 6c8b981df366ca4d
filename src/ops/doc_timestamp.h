// ovlix_add_doctimestamp: a document timestamp and its validation data.
#pragma once

#include <string_view>

#include "base/bytes.h"
#include "base/result.h"

namespace ovlix {

// ovlix_add_doctimestamp: reads "tsa_url" and "contents_size" (default
// 16384), adds a document timestamp and then a store with the validation
// data of the authority's certificates, keyed to the new timestamp.
Result<Bytes> add_doctimestamp_with_options(ByteView pdf, std::string_view options_text);

}  // namespace ovlix
