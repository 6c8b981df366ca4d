// The Document Security Store: certificates, CRLs and OCSP responses written
// into a signed PDF as an incremental update, with a validation-related
// information entry for the last signature and the ETSI developer extension.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"

namespace ovlix {

struct DssMaterial {
  std::vector<Bytes> certificates;
  std::vector<Bytes> crls;
  std::vector<Bytes> ocsp_responses;
};

// Every blob becomes a new stream (no de-duplication). An earlier store's
// entries are carried over ahead of the new ones. Messages: "load: {}", the
// object model's text for a malformed catalog, "save_to: {}". An encrypted
// PDF needs its `password`; the store is then encrypted like the PDF.
Result<Bytes> add_dss(ByteView pdf, const DssMaterial& material,
                      const std::optional<std::string>& password = std::nullopt);

}  // namespace ovlix
