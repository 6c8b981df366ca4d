// The process-wide fast-signing flag: while it is on, HTTP responses may be
// served from the response cache.
#pragma once

namespace ovlix {

bool fast_signing_enabled();
// Turning the flag off also empties the response cache.
void set_fast_signing(bool enabled);

}  // namespace ovlix
