// Signing a file on disk into a file on disk without holding either in
// memory: the input is mapped and read only where the document structure
// lies, the covered bytes are hashed through the mapping a window at a time,
// the output is an in-kernel copy of the input followed by the update, and
// it appears atomically (files/atomic_output.h).
#pragma once

#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/result.h"

namespace ovlix {

// Signs `in_path` into `out_path` (which may be `in_path`), with the bytes
// sign_pfx would give for the same input and options. Options that rewrite
// the file or add to it after signing ("open_password" on an encrypted
// input, "encrypt_password", "ltv", "lta"), and inputs that must be
// rewritten whole to be updated, are signed in memory and then written the
// same atomic way. Messages: those of sign_pfx, "cannot open {in}: {reason}",
// "{in} is not a regular file", "cannot map {in}: {reason}", those of
// AtomicOutput, "copy: {reason}", "write: {reason}".
Result<void> sign_pfx_file(const std::string& in_path, const std::string& out_path, ByteView pfx,
                           std::string_view options_text);

}  // namespace ovlix
