// The open signers of the process, by number. Callers hold numbers, never
// pointers, so that a closed or made-up handle is found missing instead of
// being followed into freed memory. Numbers are never reused.
#pragma once

#include <cstdint>
#include <memory>

#include "base/result.h"
#include "handles/signer.h"

namespace ovlix {

// Registers an open signer and returns its number (never 0).
uint64_t register_signer(std::shared_ptr<const Signer> signer);

// The signer under `handle`, shared with the caller so that a close on
// another thread waits for the running call to let go. Messages: "signer
// handle is null (0)", "signer handle N is not open (closed, or never
// opened)".
Result<std::shared_ptr<const Signer>> find_signer(uint64_t handle);

// Forgets the signer; it is released (and its key wiped) when the last call
// using it returns. Returns false when the handle was not open.
bool close_signer(uint64_t handle);

}  // namespace ovlix
