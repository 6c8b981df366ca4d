// The SignedData request of a signing operation, assembled in one place for
// every operation that signs.
#pragma once

#include <optional>

#include "base/bytes.h"
#include "cms/credentials.h"
#include "cms/signed_data.h"
#include "options/sign_options.h"

namespace ovlix {

// The covered bytes, the signer, the options' profile ("pades") and digest
// ("hash_algo"), and revocation values to carry when given.
SignedDataInput signed_data_input(ByteParts data, const Credentials& credentials, const SignOptions& options,
                                  std::optional<ByteView> revocation_info = std::nullopt);

}  // namespace ovlix
