/*
 * Copies the signing options into a request; a digest or earlier signature is left for the caller
 * to set.
 */
#include "ops/signature_request.h"

namespace ovlix {

SignedDataInput signed_data_input(ByteParts data, const Credentials& credentials, const SignOptions& options,
                                  std::optional<ByteView> revocation_info) {
  SignedDataInput input;
  input.data = std::move(data);
  // Only the address is kept, so the credentials must outlive the request.
  input.credentials = &credentials;
  input.pades = options.pades;
  input.hash_algo = options.hash_algo;
  input.rsa_pss = options.rsa_pss;
  input.revocation_info = revocation_info;
  return input;
}

}  // namespace ovlix
