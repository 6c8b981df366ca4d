// Finding the signature placeholder of a prepared file that arrives without
// any state (external signing): the signature dictionary that the file's
// last update added, reached through its cross-reference section.
#pragma once

#include "base/bytes.h"
#include "base/result.h"
#include "pdf/byte_range.h"

namespace ovlix::pdf {

// The placeholders of the one signature or document-timestamp dictionary
// (a dictionary with /ByteRange and /Contents) that the last
// cross-reference section lists, checked against its own /ByteRange: the
// range must leave out exactly its /Contents string and end at the end of
// the file. Messages: "no /ByteRange" (unreadable file, or no such
// dictionary in the last update), "no /Contents", "the last update holds N
// signature dictionaries", "the /Contents to fill is not the gap that the
// signature's /ByteRange names".
Result<SignaturePlaceholder> locate_last_signature(ByteView pdf);

}  // namespace ovlix::pdf
