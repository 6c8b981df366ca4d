/*
 * Maps the facts gathered about one signature to a level by testing them from the lowest
 * requirement up, so the first missing fact decides the result.
 */
#include "verify/pades_level.h"

namespace ovlix::verify {

std::optional<PadesLevel> classify_level(const LevelFacts& f) {
  if (!f.cades || !f.signing_certificate_attribute || !f.intact || !f.trusted || !f.not_revoked) return std::nullopt;
  if (!f.signature_timestamp && !f.document_timestamp_after) return PadesLevel::kBB;
  // An archive timestamp without revocation data in the file still gives B-T, because this test
  // comes first.
  if (!f.revocation_in_document) return PadesLevel::kBT;
  if (!f.archive_timestamp) return PadesLevel::kBLT;
  return PadesLevel::kBLTA;
}

std::string level_name(PadesLevel level) {
  switch (level) {
    case PadesLevel::kBB: return "B-B";
    case PadesLevel::kBT: return "B-T";
    case PadesLevel::kBLT: return "B-LT";
    case PadesLevel::kBLTA: return "B-LTA";
  }
  return "";
}

}  // namespace ovlix::verify
