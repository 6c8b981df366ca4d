// The next update an OCSP answer or a CRL announces: until then a copy of
// it is as good as a new one, which is what the response cache relies on.
#pragma once

#include <cstdint>
#include <optional>

#include "base/bytes.h"

namespace ovlix {

struct AnnouncedUpdate {
  bool is_answer = false;              // the body reads as a revocation answer
  std::optional<int64_t> next_update;  // seconds since 1970; nothing when none is announced
};

// A body that parse_crl reads (DER or PEM text) is an answer; its
// nextUpdate, when it has one.
AnnouncedUpdate crl_next_update(ByteView body);

// The earliest nextUpdate among the single responses of an OCSP response
// (basic_response); nothing when it has none or does not read.
std::optional<int64_t> ocsp_next_update(ByteView body);

}  // namespace ovlix
