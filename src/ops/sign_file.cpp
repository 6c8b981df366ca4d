#include "ops/sign_file.h"

#include <unistd.h>

#include <exception>
#include <thread>

#include "files/atomic_output.h"
#include "files/file_copy.h"
#include "files/mapped_file.h"
#include "ops/sign.h"
#include "options/sign_options.h"

namespace ovlix {
namespace {

// Whether the signed file is the input followed by an update, so that the
// input can be copied before the signing is done. The others still work
// through the same call, in memory.
bool appends_only(const SignOptions& options) {
  return !options.open_password && !options.encrypt_password && !options.ltv_effective();
}

// Copies the input into the output on a second thread while the first one
// reads the structure, prepares and hashes: the copy needs neither.
class BackgroundCopy {
 public:
  BackgroundCopy(const files::MappedFile& input, const files::AtomicOutput& output, bool durable)
      : thread_([this, &input, &output, durable] {
          try {
            result_ = files::copy_prefix(input.fd(), output.fd(), input.bytes().size());
            // Writing back now leaves less for the final flush to wait for.
            if (result_.ok() && durable) output.start_writeback();
          } catch (const std::exception& e) {
            result_ = make_error(std::string("copy: ") + e.what());
          }
        }) {}
  BackgroundCopy(const BackgroundCopy&) = delete;
  BackgroundCopy& operator=(const BackgroundCopy&) = delete;
  ~BackgroundCopy() { (void)finish(); }

  Result<void> finish() {
    if (thread_.joinable()) thread_.join();
    return result_;
  }

 private:
  Result<void> result_;
  std::thread thread_;
};

// Writes the whole signed file from memory, over whatever was there.
Result<void> write_whole(const files::AtomicOutput& output, const SplitFile& file) {
  if (ftruncate(output.fd(), 0) != 0) return make_error("write: cannot truncate the output");
  OVLIX_TRY(files::write_at(output.fd(), file.head.data(), file.head.size(), 0));
  return files::write_at(output.fd(), file.tail.data(), file.tail.size(), file.head.size());
}

}  // namespace

Result<void> sign_pfx_file(const std::string& in_path, const std::string& out_path, ByteView pfx,
                           std::string_view options_text) {
  OVLIX_TRY_ASSIGN(const SignOptions options, parse_sign_options(options_text, Operation::kSignPfx));
  OVLIX_TRY_ASSIGN(const files::MappedFile input, files::MappedFile::open(in_path));
  OVLIX_TRY_ASSIGN(files::AtomicOutput output, files::AtomicOutput::create(out_path));

  std::optional<BackgroundCopy> copy;
  if (appends_only(options)) copy.emplace(input, output, options.sync_output);
  const CoveredDigest digest = [&input](crypto::DigestKind kind, const ByteParts& parts) {
    return files::digest_releasing(input, kind, parts);
  };
  Result<SplitFile> signed_file = sign_pfx(input.bytes(), pfx, options_text, digest);
  Result<void> copied = copy ? copy->finish() : Result<void>();
  if (!signed_file.ok()) return std::move(signed_file).take_error();

  const ByteView head = signed_file->head;
  const bool on_copy = copy && head.data() == input.bytes().data() && head.size() == input.bytes().size();
  if (on_copy) {
    OVLIX_TRY(copied);
    OVLIX_TRY(files::write_at(output.fd(), signed_file->tail.data(), signed_file->tail.size(), head.size()));
  } else {
    OVLIX_TRY(write_whole(output, *signed_file));
  }
  return output.commit(options.sync_output);
}

}  // namespace ovlix
