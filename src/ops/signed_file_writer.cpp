/*
 * Fills an atomic output from a mapped input and the result of signing it. The constructor can
 * start a thread that copies the input while the caller signs; finish joins it, writes the tail or
 * the whole file at fixed offsets, cuts the length and commits. The thread's result may be read
 * only after that join.
 */
#include "ops/signed_file_writer.h"

#include <unistd.h>

#include <exception>
#include <string>

#include "files/file_copy.h"

namespace ovlix {

CoveredDigest mapped_digest(const files::MappedFile& input) {
  return [&input](crypto::DigestKind kind, const ByteParts& parts) {
    return files::digest_releasing(input, kind, parts);
  };
}

SignedFileWriter::SignedFileWriter(const files::MappedFile& input, files::AtomicOutput& output, bool copy_input,
                                   bool durable)
    : input_(input), output_(output), durable_(durable) {
  if (!copy_input) return;
  // Engaged before the thread starts, so finish can test has_value() while the copy runs; the
  // thread assigns only the result inside.
  copied_.emplace();
  copy_ = std::thread([this] {
    Result<void> result;
    try {
      result = files::copy_prefix(input_.fd(), output_.fd(), input_.bytes().size());
      // Writing back now leaves less for the final flush to wait for.
      if (result.ok() && durable_) output_.start_writeback();
    } catch (const std::exception& e) {
      // An exception leaving a thread's function would end the process, so it becomes the copy's
      // result.
      result = make_error(std::string("copy: ") + e.what());
    }
    *copied_ = std::move(result);
  });
}

SignedFileWriter::~SignedFileWriter() {
  if (copy_.joinable()) copy_.join();
}

Result<void> SignedFileWriter::wait_for_copy() {
  if (copy_.joinable()) copy_.join();
  if (!copied_) return make_error("copy: the input was not copied");
  return *copied_;
}

Result<void> SignedFileWriter::finish(const SplitFile& file) {
  const ByteView in = input_.bytes();
  const bool copied = copied_.has_value();
  const bool on_copy = copied && file.head.data() == in.data() && file.head.size() <= in.size();
  // Joined even when the copy is of no use, since a running copy could overwrite the writes below;
  // its failure counts only if its bytes are kept.
  if (copied) {
    const Result<void> copy_result = wait_for_copy();
    if (on_copy) OVLIX_TRY(copy_result);
  }
  const int fd = output_.fd();
  if (on_copy) {
    // With a head of 1000 bytes and a tail of 200, only the 200 are written, at offset 1000.
    OVLIX_TRY(files::write_at(fd, file.tail.data(), file.tail.size(), file.head.size()));
  } else {
    OVLIX_TRY(files::write_at(fd, file.head.data(), file.head.size(), 0));
    OVLIX_TRY(files::write_at(fd, file.tail.data(), file.tail.size(), file.head.size()));
  }
  // The copy may have written past the end of a shorter result.
  if (ftruncate(fd, static_cast<off_t>(file.size())) != 0) return make_error("write: cannot truncate the output");
  return output_.commit(durable_);
}

}  // namespace ovlix
