// Reading values back out of a CMS SignedData.
#pragma once

#include <string>
#include <vector>

#include "base/bytes.h"

namespace ovlix {

// Whether `bytes` hold one ContentInfo of type signedData, in BER or DER
// (some external signers write indefinite lengths), followed by nothing but
// zero padding.
bool is_signed_data(ByteView bytes);

// Every plain certificate of the CMS, in set order, followed depth first by
// those of each timestamp token found among the signers' unsigned
// attributes. Never fails: input that is not a SignedData gives nothing.
std::vector<Bytes> cms_certificates(ByteView cms);

// The signer's name as shown in signatures: the value of the last commonName
// of the subject (UTF8String or PrintableString only), or "" when there is
// none, the value is of another string type, or the certificate does not
// parse.
std::string signer_display_name(ByteView certificate);

}  // namespace ovlix
