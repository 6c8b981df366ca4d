// The stages of signing a PDF on either side of the signature value, shared
// by one-shot signing (a key held here) and the two phases of signing with a
// key held elsewhere (ops/two_phase.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/bytes.h"
#include "base/result.h"
#include "cms/credentials.h"
#include "cms/signed_data.h"
#include "ops/protected_input.h"
#include "options/sign_options.h"
#include "pdf/prepared_document.h"
#include "pdf/split_file.h"

namespace ovlix {

// Credentials loaded once, at the first stage that needs them.
class LazyCredentials {
 public:
  LazyCredentials(ByteView bytes, std::string_view password) : bytes_(bytes), password_(password) {}
  // Credentials loaded beforehand (a signer handle's, or certificates only).
  explicit LazyCredentials(const Credentials& loaded) : preloaded_(&loaded) {}
  Result<const Credentials*> get();

 private:
  ByteView bytes_;
  std::string_view password_;
  std::optional<Credentials> loaded_;
  const Credentials* preloaded_ = nullptr;
};

// What the stages before the signature value hand to those after it.
struct PreparedSignature {
  ProtectedInput opened;             // keeps a decrypted input alive
  PreparedDocument prepared;         // placeholder written, byte range final
  std::vector<Bytes> certificates;   // signer first; empty when no stage needed them
  std::optional<Bytes> revocation_info;  // values carried inside the CMS
  uint64_t contents_size = 0;        // the placeholder's size
};

// Appearance, protected input, certificates, revocation values, placeholder
// size, signer name and checks, preparation and output encryption.
Result<PreparedSignature> prepare_signed_document(ByteView pdf, LazyCredentials& credentials,
                                                  const nlohmann::json& doc, const SignOptions& options);

// The CMS of `input` (signed with its credentials' key, or carrying its
// previous_signature), with the signature timestamp the options ask for,
// embedded; then the signer's validation data and the archive timestamp
// (`document_password` opens an input that stays encrypted).
Result<SplitFile> complete_signed_document(PreparedSignature& signature, SignedDataInput input,
                                           const SignOptions& options,
                                           const std::optional<std::string>& document_password);

}  // namespace ovlix
