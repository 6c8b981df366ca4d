// The file variants of two-phase signing: the input, the prepared file and
// the signed output stay on disk, mapped and copied in the kernel, as
// sign_pfx_file handles them.
#include <filesystem>

#include "files/atomic_output.h"
#include "files/mapped_file.h"
#include "ops/signed_file_writer.h"
#include "ops/two_phase.h"
#include "ops/two_phase_stages.h"

namespace ovlix {
namespace {

// The name the state keeps: finish may run from another folder.
std::string absolute_path(const std::string& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return error ? path : absolute.lexically_normal().string();
}

}  // namespace

Result<BegunSignature> begin_signature_file(const std::string& in_path, const std::string& prepared_path,
                                            ByteView certificates, std::string_view options_text) {
  OVLIX_TRY_ASSIGN(const files::MappedFile input, files::MappedFile::open(in_path));
  OVLIX_TRY_ASSIGN(files::AtomicOutput output, files::AtomicOutput::create(prepared_path));
  // The copy starts before the options are read: the prepared file is the
  // input followed by an update unless the input is decrypted or the output
  // encrypted, and then it is written whole over the copy.
  SignedFileWriter writer(input, output, /*copy_input=*/true, /*durable=*/true);
  OVLIX_TRY_ASSIGN(BegunDocument begun, begin_document(input.bytes(), certificates, options_text,
                                                       mapped_digest(input)));
  const SplitFile& prepared = begun.prepared.prepared.file;
  OVLIX_TRY(writer.finish(prepared));
  begun.state.prepared_path = absolute_path(prepared_path);
  begun.state.prepared_size = prepared.size();
  begun.begun.state = encode_signing_state(begun.state);
  return std::move(begun.begun);
}

Result<void> finish_signature_file(ByteView state_bytes, ByteView signature, const std::string& out_path,
                                   std::string_view options_text) {
  OVLIX_TRY_ASSIGN(const FinishOptions given, read_finish_options(options_text));
  OVLIX_TRY_ASSIGN(SigningState state, decode_signing_state(state_bytes));
  if (!state.prepared_path) {
    return make_error("this signing state holds its document: finish it with ovlix_finish_signature");
  }
  OVLIX_TRY_ASSIGN(const FinishSettings settings, finish_settings(given, state));
  OVLIX_TRY_ASSIGN(const files::MappedFile input, files::MappedFile::open(*state.prepared_path));
  const ByteView bytes = input.bytes();
  if (bytes.size() != state.prepared_size) {
    return make_error("the prepared file " + *state.prepared_path + " has changed since the signing began (its size is not " +
                      std::to_string(state.prepared_size) + " bytes)");
  }
  // The file up to the placeholder stays borrowed; from the placeholder on
  // (the signature's hex string and the rest of the update) it is copied,
  // to be written into.
  const size_t split = static_cast<size_t>(state.placeholder.contents_open);
  PreparedSignature prepared =
      prepared_from_state(state, SplitFile{bytes.first(split), to_bytes(bytes.subspan(split))});
  OVLIX_TRY_ASSIGN(const Bytes covered_digest, files::digest_releasing(input, state.digest, prepared.prepared.covered()));
  if (covered_digest != state.message_digest) return make_error(std::string(kDocumentChanged));

  OVLIX_TRY_ASSIGN(files::AtomicOutput output, files::AtomicOutput::create(out_path));
  SignedFileWriter writer(input, output, !settings.options.ltv_effective(), /*durable=*/true);
  OVLIX_TRY_ASSIGN(const SplitFile signed_file, finish_document(state, prepared, signature, settings));
  return writer.finish(signed_file);
}

}  // namespace ovlix
