// What earlier signatures allow an update to change. A signed
// certification with DocMDP permission 1 allows no change at all; a field
// lock (FieldMDP) of a signed field forbids filling in the fields it
// covers. Validators reject an earlier signature whose permissions a later
// update breaks, so such updates are refused before anything is written.
// Security store updates and document timestamps are allowed in any case
// and do not call these checks.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "fields/field_tree.h"
#include "pdf/loaded_document.h"

namespace ovlix::fields {

// Fails when a signed certification (the catalog's /Perms /DocMDP
// signature dictionary, with /Contents) carries a DocMDP reference whose
// /TransformParams /P is 1, or when a signed signature field's /Lock has
// /P 1. Messages: "the document is certified with no changes allowed
// (DocMDP permission 1)", "the signature in field '{}' allows no changes
// (/Lock permission 1)".
Result<void> check_changes_allowed(pdf::LoadedDocument& document);

// Fails when a lock of a signed signature field covers one of `fields`: a
// FieldMDP reference of its signature dictionary or the field's /Lock
// dictionary, with /Action /All, /Include naming the field (or a parent of
// it), or /Exclude naming neither. Message: "field '{}' is locked by the
// signature in field '{}'" (the first locked field).
Result<void> check_fields_unlocked(pdf::LoadedDocument& document, const std::vector<FormField>& fields);

}  // namespace ovlix::fields
