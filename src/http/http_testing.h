// Hooks for the tests of the HTTP transport. Internal: not part of the
// library's exported interface.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace ovlix::http_testing {

// How many curl processes this process has started so far.
uint64_t curl_starts();

// Runs `program` (looked up through the search path) in place of "curl";
// set_curl_program("curl") restores the normal behaviour.
void set_curl_program(std::string program);

// Lowers the response size limit; 0 restores the built-in one.
void set_response_limit(size_t bytes);

// Moves the clock that judges staleness of cached revocation answers by
// `offset` from the system clock; zero restores it.
void set_cache_clock_offset(std::chrono::seconds offset);

}  // namespace ovlix::http_testing
