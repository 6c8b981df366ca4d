// Fresh appearances for filled-in form fields whose stored appearance does
// not show their value (forms that rely on /NeedAppearances true, as
// LibreOffice writes them with empty "/Tx BMC EMC" streams).
#pragma once

#include "base/result.h"
#include "pdf/document_update.h"

namespace ovlix::fields {

// For every text (/Tx) and choice (/Ch) field with a value, each widget
// whose normal appearance shows no text or not the value gets a new
// appearance stream, drawn by QPDF from the field's /DA, as a new object of
// the update (the widget is taken over to point at it). Fields that keep
// what they have: values with characters outside ASCII (QPDF draws ASCII
// only), fields an earlier signature locks, widgets held directly in
// /Kids, widgets below a field (not fields of their own) once the document
// holds a signature, and drawings QPDF cannot make (no /BBox).
Result<void> refresh_field_appearances(pdf::DocumentUpdate& update);

}  // namespace ovlix::fields
