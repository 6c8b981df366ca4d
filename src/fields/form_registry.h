// Registering new fields and widgets in a document: the field-name choice,
// the interactive form's /Fields and /SigFlags, the pages' /Annots and the
// catalog's /Perms. Every routine that adds fields goes through these.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "base/result.h"
#include "pdf/document_update.h"

namespace ovlix::fields {

// The catalog of a loaded document: the trailer's /Root must be a reference
// to a dictionary.
Result<pdf::ObjRef> catalog_ref(pdf::LoadedDocument& document);

// The full names of every field of the form, kids included (as decoded
// text and as the raw bytes of the /T strings).
std::set<std::string> existing_field_names(pdf::LoadedDocument& document);

// The first candidate, of `requested`, then base_1, base_2, ... (the base is
// the name without a trailing "_<digits>"), for which every name the
// operation makes is free: the candidate itself and, when `numbered` is
// more than 0, candidate_1 ... candidate_<numbered> (a field per placement).
std::string choose_field_name(const std::string& requested, const std::set<std::string>& taken,
                              size_t numbered = 0);

// Appends the fields to /AcroForm /Fields (creating the form when there is
// none) and sets /SigFlags 3.
Result<void> register_fields(pdf::DocumentUpdate& update, pdf::ObjRef catalog,
                             const std::vector<pdf::ObjRef>& fields);

// After register_fields, for an update that draws a visible signature: a
// form's /NeedAppearances true becomes false. poppler redraws every field
// widget of such a form and has no drawing for signature fields, so it
// showed the new signature blank; widgets without an appearance are still
// drawn by poppler and MuPDF either way. Filled-in fields whose stored
// appearance does not show their value are drawn afresh first
// (refresh_field_appearances), so that the values stay visible.
Result<void> keep_stored_appearances(pdf::DocumentUpdate& update, pdf::ObjRef catalog);

// Appends each widget to its page's /Annots; pages are taken over in
// ascending object number. A page that cannot be taken over is skipped.
void add_widgets_to_pages(pdf::DocumentUpdate& update,
                          const std::vector<std::pair<pdf::ObjRef, pdf::ObjRef>>& page_widgets);

// Points the catalog's /Perms /DocMDP at a certification signature.
Result<void> set_docmdp(pdf::DocumentUpdate& update, pdf::ObjRef catalog, pdf::ObjRef signature);

// The pages in page-tree order (page 1 first); call it before starting the
// update (LoadedDocument::pages).
std::vector<pdf::ObjRef> page_list(pdf::LoadedDocument& document);

// Page `number` (1 is the first) of `pages`. Message: "page N not found".
Result<pdf::ObjRef> page_numbered(const std::vector<pdf::ObjRef>& pages, uint64_t number);

}  // namespace ovlix::fields
