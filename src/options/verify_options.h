// The options of verification: trust roots, network use, the password of
// an encrypted document and the time to validate at.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace ovlix {

struct VerifyOptions {
  std::vector<std::string> trust_pems;  // "trust": PEM texts; empty means the system's store
  bool online = false;                  // "online": fetch OCSP answers, CRLs and issuers
  std::string password;                 // "password": opens an encrypted document
  std::optional<int64_t> time;          // "time": validate at this moment (seconds since 1970)
};

// Reads the JSON options ("" is no options). "time" is an ISO 8601 UTC
// text ("2026-01-31T12:00:00Z") or a PDF date ("D:20260131120000Z").
// Messages: "options JSON: {}", "time: not a date: {}".
Result<VerifyOptions> read_verify_options(std::string_view json);

}  // namespace ovlix
