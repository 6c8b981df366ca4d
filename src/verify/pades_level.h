// The PAdES baseline level a signature reaches, from facts established by
// the other checks.
#pragma once

#include <optional>
#include <string>

namespace ovlix::verify {

enum class PadesLevel { kBB, kBT, kBLT, kBLTA };

struct LevelFacts {
  bool cades = false;                          // sub-filter ETSI.CAdES.detached
  bool signing_certificate_attribute = false;  // ESS signing-certificate(-v2)
  bool intact = false;
  bool trusted = false;
  bool not_revoked = false;
  bool signature_timestamp = false;        // a verified signature timestamp
  bool document_timestamp_after = false;   // a verified document timestamp over the signature
  bool revocation_in_document = false;     // every needed answer is in the file, and it has a security store
  bool archive_timestamp = false;          // a verified document timestamp covers the security store
};

// Nothing when the signature is not a valid, trusted CAdES signature.
std::optional<PadesLevel> classify_level(const LevelFacts& facts);
std::string level_name(PadesLevel level);

}  // namespace ovlix::verify
