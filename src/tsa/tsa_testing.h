// Hooks for the tests of the timestamp client. Internal: not part of the
// library's exported interface.
#pragma once

#include <string>

namespace ovlix::tsa_testing {

// Replaces the default and fallback authorities (the tests point them at a
// local service).
void set_authorities(std::string default_url, std::string fallback_url);
// Restores the built-in authorities.
void reset_authorities();

}  // namespace ovlix::tsa_testing
