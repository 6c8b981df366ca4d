// What a report says about one CMS signature value: who signed it and, for
// timestamp tokens, when. Read with OpenSSL's parser; nothing is verified.
#pragma once

#include <optional>
#include <string>

#include "base/bytes.h"

namespace ovlix::inspect {

struct CmsSummary {
  bool parsed = false;                 // a ContentInfo holding a SignedData
  std::string signer;                  // the first signer's certificate's common name, or ""
  std::optional<std::string> token_time;      // genTime when the value is a timestamp token
  std::optional<std::string> timestamp_time;  // genTime of the signature's own timestamp token
};

// Trailing zero padding (a /Contents placeholder's rest) is ignored. Times
// are ISO 8601 in UTC ("2026-12-15T17:19:00Z").
CmsSummary summarize_cms(ByteView cms);

}  // namespace ovlix::inspect
