// Writing what signing made of a mapped input file into an atomic output
// without holding the input in memory: the input is copied in the kernel,
// on a second thread while signing runs, and only what signing wrote after
// it goes through this process.
#pragma once

#include <optional>
#include <thread>

#include "base/result.h"
#include "files/atomic_output.h"
#include "files/mapped_file.h"
#include "ops/sign.h"
#include "pdf/split_file.h"

namespace ovlix {

// The covered bytes' digest read through `input`'s mapping a window at a
// time, which it lets go as it passes; `input` must outlive the result.
CoveredDigest mapped_digest(const files::MappedFile& input);

class SignedFileWriter {
 public:
  // Starts copying `input` into `output` at once when `copy_input` (the
  // output will most likely be the input followed by an update); `durable`
  // is commit()'s. Both must outlive the writer.
  SignedFileWriter(const files::MappedFile& input, files::AtomicOutput& output, bool copy_input, bool durable);
  SignedFileWriter(const SignedFileWriter&) = delete;
  SignedFileWriter& operator=(const SignedFileWriter&) = delete;
  ~SignedFileWriter();

  // Writes `file` and puts the output in place. When the input was copied
  // and `file`'s head is a prefix of the input's mapping, only the tail is
  // written after it; otherwise the whole file is. Messages: those of
  // AtomicOutput, "copy: {reason}", "write: {reason}".
  Result<void> finish(const SplitFile& file);

 private:
  Result<void> wait_for_copy();

  const files::MappedFile& input_;
  files::AtomicOutput& output_;
  bool durable_;
  std::optional<Result<void>> copied_;  // set once the copy thread ends
  std::thread copy_;
};

}  // namespace ovlix
