// The long-term validation stages of one-shot signing: a Document Security
// Store for the signer's chain, and an archive document timestamp with a
// second store for the timestamp authority's chain.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "pdf/byte_range.h"

namespace ovlix {

// OCSP responses, then CRLs (as DER, see crls_for_store), for every
// certificate of the list; the store's certificates are the list plus those
// the OCSP responses carry, in byte order without duplicates. Its VRI entry
// is that of the signature with `signature_range`. Gathering never fails;
// writing the store may. An encrypted PDF needs its `password` here and
// below: the updates are encrypted like the PDF.
Result<Bytes> add_signer_validation_data(ByteView signed_pdf, const ByteRange& signature_range,
                                         const std::vector<Bytes>& certificates,
                                         const std::optional<std::string>& password = std::nullopt);

// A document timestamp, then the token's certificates and their CRLs and
// OCSP responses (in the token's order, unsorted) added to the store, with
// a VRI entry for the new timestamp.
Result<Bytes> add_archive_timestamp(ByteView pdf, const std::optional<std::string>& tsa_url,
                                    const std::optional<std::string>& tsa_auth,
                                    uint64_t contents_size,
                                    const std::optional<std::string>& password = std::nullopt,
                                    bool tsa_fallback = true);

}  // namespace ovlix
