// The Document Security Store: certificates, CRLs and OCSP responses written
// into a signed PDF as an incremental update, with a validation-related
// information (VRI) entry for the signature or document timestamp that the
// material belongs to, and the ETSI developer extension.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "pdf/byte_range.h"

namespace ovlix {

struct DssMaterial {
  std::vector<Bytes> certificates;
  std::vector<Bytes> crls;
  std::vector<Bytes> ocsp_responses;
};

// The VRI key of the signature or document timestamp whose byte range is
// `range` in `pdf`: the upper-case hexadecimal SHA-1 of its whole /Contents
// value, the placeholder's zero fill included. Message: "no signature
// /Contents at its byte range".
Result<std::string> vri_key_at(ByteView pdf, const ByteRange& range);

// Adds the material to the file's store, or starts one. The store only
// grows: every earlier certificate, CRL, OCSP response and VRI entry stays
// where it was, so that earlier signatures and timestamps keep validating.
// A blob whose bytes the store already holds is referenced, not copied.
// `validated` is the byte range of the signature or document timestamp the
// material belongs to: it gets a VRI entry listing this call's blobs, unless
// it already has one, which is kept. Messages: "load: {}", that of
// vri_key_at, the object model's text for a malformed catalog, "save_to: {}".
// An encrypted PDF needs its `password`; the store is then encrypted like
// the PDF.
Result<Bytes> add_dss(ByteView pdf, const DssMaterial& material,
                      const std::optional<ByteRange>& validated,
                      const std::optional<std::string>& password = std::nullopt);

}  // namespace ovlix
