// Document timestamps: an RFC 3161 token over the whole file, in a
// signature field of its own (sub-filter ETSI.RFC3161).
#pragma once

#include <optional>
#include <set>
#include <string>

#include "base/bytes.h"
#include "base/result.h"
#include "pdf/byte_range.h"

namespace ovlix {

struct TimestampedDocument {
  Bytes pdf;
  Bytes token;  // DER TimeStampToken as the authority sent it
  ByteRange byte_range{};  // that of the new timestamp, which identifies it
};

// The name of a new archive timestamp field: "ArchiveTimestamp" when no
// top-level field has it, else the first free of "ArchiveTimestamp_2",
// "ArchiveTimestamp_3", ...
std::string archive_field_name(const std::set<std::string>& taken);

// The timestamp goes into a new field named by archive_field_name.
// Messages: "load: {}", the object model's text for a malformed catalog or
// form, those of the byte-range container and the timestamp client, and
// "archive timestamp token too large for container". An encrypted PDF
// needs its `password`; the timestamp's update is encrypted like the PDF.
// With `tsa_fallback` false the built-in fallback authority is never asked.
Result<TimestampedDocument> add_document_timestamp(ByteView pdf,
                                                   const std::optional<std::string>& tsa_url,
                                                   const std::optional<std::string>& tsa_auth,
                                                   uint64_t contents_size,
                                                   const std::optional<std::string>& password = std::nullopt,
                                                   bool tsa_fallback = true);

}  // namespace ovlix
