#include "cms/sign_cms.h"

#include "cms/credentials.h"
#include "cms/signed_data.h"

namespace ovlix {

Result<Bytes> sign_cms(const CmsRequest& request) {
  OVLIX_TRY_ASSIGN(const Credentials credentials,
                   load_credentials(request.credentials, request.password));
  SignedDataInput input;
  input.data = request.data;
  input.credentials = &credentials;
  input.pades = request.pades;
  input.hash_algo = request.hash_algo;
  input.revocation_info = request.revocation_info;
  return build_signed_data(input);
}

}  // namespace ovlix
