#include "ops/sign_file.h"

#include "files/atomic_output.h"
#include "files/mapped_file.h"
#include "ops/sign.h"
#include "ops/signed_file_writer.h"
#include "options/options_json.h"
#include "options/sign_options.h"

namespace ovlix {
namespace {

// Whether the signed file is the input followed by an update, so that the
// input can be copied before the signing is done. The others still work
// through the same call, in memory.
bool appends_only(const SignOptions& options) {
  return !options.open_password && !options.encrypt_password && !options.ltv_effective();
}

}  // namespace

Result<void> sign_pfx_file(const std::string& in_path, const std::string& out_path, ByteView pfx,
                           std::string_view options_text) {
  OVLIX_TRY_ASSIGN(const nlohmann::json doc, parse_options_json(options_text));
  OVLIX_TRY_ASSIGN(const SignOptions options, read_sign_options(doc, Operation::kSignPfx));
  OVLIX_TRY_ASSIGN(const files::MappedFile input, files::MappedFile::open(in_path));
  OVLIX_TRY_ASSIGN(files::AtomicOutput output, files::AtomicOutput::create(out_path));

  SignedFileWriter writer(input, output, appends_only(options), options.sync_output);
  OVLIX_TRY_ASSIGN(const SplitFile signed_file, sign_pfx(input.bytes(), pfx, doc, options, mapped_digest(input)));
  return writer.finish(signed_file);
}

}  // namespace ovlix
