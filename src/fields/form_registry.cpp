/*
 * Adds fields, widgets and a certification entry to the catalog, form and pages of a document
 * update. The existing structure is read from the loaded document, while changes go into
 * dictionaries and arrays taken over by the update. An entry held by reference is edited in its
 * own object, and a direct one is rebuilt inside its owner. Names are chosen against the existing
 * ones before fields are registered, and the appearance step comes after registration because it
 * may edit the form that step wrote.
 */
#include "fields/form_registry.h"

#include <map>

#include "fields/field_appearances.h"
#include "fields/field_tree.h"

namespace ovlix::fields {
namespace {

using pdf::Array;
using pdf::Dict;
using pdf::ObjRef;
using pdf::Value;

// Extends an array entry of `dict` with `items`: a direct array is copied
// and extended, an array held by reference is taken over and extended in
// place (the reference stays), anything else is replaced by a new array.
Result<void> extend_array_entry(pdf::DocumentUpdate& update, Dict& dict, const std::string& key,
                                QPDFObjectHandle existing, const std::vector<ObjRef>& items) {
  if (existing.isIndirect() && existing.isArray()) {
    OVLIX_TRY_ASSIGN(Array* array, update.take_over_array(pdf::ref_of(existing)));
    array->insert(array->end(), items.begin(), items.end());
    return {};
  }
  Array array;
  // The entry may already have been rewritten by this update.
  if (const Value* current = dict.get(key); current && current->as<Array>()) {
    // The update's array wins over the input's. If the input has [5] and an earlier call added 12,
    // adding 13 must give [5 12 13]; starting from the input again would lose 12.
    array = *current->as<Array>();
  } else if (existing.isArray()) {
    array = pdf::array_from(existing);
  }
  array.insert(array.end(), items.begin(), items.end());
  dict.set(key, std::move(array));
  return {};
}

// With candidate "Sig" and numbered 2, this needs "Sig", "Sig_1" and "Sig_2" all free.
bool all_free(const std::string& candidate, const std::set<std::string>& taken, size_t numbered) {
  if (taken.contains(candidate)) return false;
  for (size_t i = 1; i <= numbered; ++i) {
    if (taken.contains(candidate + "_" + std::to_string(i))) return false;
  }
  return true;
}

}  // namespace

Result<ObjRef> catalog_ref(pdf::LoadedDocument& document) {
  QPDFObjectHandle root = document.trailer().getKey("/Root");
  // Updates address objects by reference, so a catalog written directly in the trailer cannot be
  // taken over.
  if (!root.isIndirect()) return make_error("trailer /Root is not a reference");
  if (!root.isDictionary()) return make_error("trailer /Root is not a dictionary");
  return pdf::ref_of(root);
}

std::set<std::string> existing_field_names(pdf::LoadedDocument& document) {
  std::set<std::string> names;
  for (const FormField& field : all_form_fields(document)) {
    // Both spellings go in, so a new name can clash with neither the decoded nor the stored form.
    names.insert(field.full_name);
    names.insert(field.raw_full_name);
  }
  return names;
}

// A taken "Sig_7" is retried as "Sig_1", "Sig_2" and so on, not "Sig_7_1". A suffix counts only
// when it is all digits and not empty, so "Sig_" becomes "Sig__1". The loop ends because the taken
// set is finite.
std::string choose_field_name(const std::string& requested, const std::set<std::string>& taken,
                              size_t numbered) {
  if (all_free(requested, taken, numbered)) return requested;
  std::string base = requested;
  const size_t underscore = requested.rfind('_');
  if (underscore != std::string::npos && underscore + 1 < requested.size() &&
      requested.find_first_not_of("0123456789", underscore + 1) == std::string::npos) {
    base = requested.substr(0, underscore);
  }
  for (uint64_t i = 1;; ++i) {
    std::string candidate = base + "_" + std::to_string(i);
    if (all_free(candidate, taken, numbered)) return candidate;
  }
}

Result<void> register_fields(pdf::DocumentUpdate& update, ObjRef catalog,
                             const std::vector<ObjRef>& fields) {
  OVLIX_TRY_ASSIGN(Dict* catalog_dict, update.take_over_dict(catalog));
  QPDFObjectHandle form = update.document().object(catalog).getKey("/AcroForm");

  // The catalog keeps its reference to the form here; only the form object changes.
  if (form.isIndirect()) {
    if (!form.isDictionary()) return make_error("/AcroForm is not a dictionary");
    OVLIX_TRY_ASSIGN(Dict* form_dict, update.take_over_dict(pdf::ref_of(form)));
    OVLIX_TRY(extend_array_entry(update, *form_dict, "Fields", form.getKey("/Fields"), fields));
    // Bit 1 says that signatures exist, bit 2 that the file must only be appended to.
    form_dict->set("SigFlags", 3);
    return {};
  }
  Dict form_dict;
  QPDFObjectHandle existing_fields;
  if (const Value* current = catalog_dict->get("AcroForm"); current && current->as<Dict>()) {
    form_dict = *current->as<Dict>();  // already rewritten by this update
  } else if (form.isDictionary()) {
    // Copying the whole form keeps its other entries, such as /DR and /DA.
    form_dict = pdf::dict_from(form);
    existing_fields = form.getKey("/Fields");
  }
  OVLIX_TRY(extend_array_entry(update, form_dict, "Fields", existing_fields, fields));
  form_dict.set("SigFlags", 3);
  catalog_dict->set("AcroForm", std::move(form_dict));
  return {};
}

Result<void> keep_stored_appearances(pdf::DocumentUpdate& update, ObjRef catalog) {
  QPDFObjectHandle form = update.document().object(catalog).getKey("/AcroForm");
  if (!form.isDictionary()) return {};
  QPDFObjectHandle need = form.getKey("/NeedAppearances");
  if (!need.isBool() || !need.getBoolValue()) return {};
  // Must succeed before the flag is cleared, or viewers would stop drawing values that have no
  // stored appearance.
  OVLIX_TRY(refresh_field_appearances(update));
  Dict* form_dict = nullptr;
  if (form.isIndirect()) {
    OVLIX_TRY_ASSIGN(form_dict, update.take_over_dict(pdf::ref_of(form)));
  } else {
    OVLIX_TRY_ASSIGN(Dict* catalog_dict, update.take_over_dict(catalog));
    // For a direct form, register_fields has left a dictionary here, so the flag is changed in
    // that copy and the new fields stay.
    if (Value* current = catalog_dict->get("AcroForm")) form_dict = current->as<Dict>();
  }
  if (form_dict != nullptr) form_dict->set("NeedAppearances", false);
  return {};
}

void add_widgets_to_pages(pdf::DocumentUpdate& update,
                          const std::vector<std::pair<ObjRef, ObjRef>>& page_widgets) {
  // Grouping extends each page's /Annots once and keeps the widgets' given order: (9, 20), (4,
  // 21), (9, 22) become page 4 with 21, then page 9 with 20 and 22.
  std::map<ObjRef, std::vector<ObjRef>> by_page;  // ascending object number
  for (const auto& [page, widget] : page_widgets) by_page[page].push_back(widget);
  for (const auto& [page, widgets] : by_page) {
    auto page_dict = update.take_over_dict(page);
    if (!page_dict.ok()) continue;
    QPDFObjectHandle annots = update.document().object(page).getKey("/Annots");
    (void)extend_array_entry(update, **page_dict, "Annots", annots, widgets);
  }
}

Result<void> set_docmdp(pdf::DocumentUpdate& update, ObjRef catalog, ObjRef signature) {
  OVLIX_TRY_ASSIGN(Dict* catalog_dict, update.take_over_dict(catalog));
  QPDFObjectHandle perms = update.document().object(catalog).getKey("/Perms");
  if (perms.isIndirect() && perms.isDictionary()) {
    OVLIX_TRY_ASSIGN(Dict* perms_dict, update.take_over_dict(pdf::ref_of(perms)));
    perms_dict->set("DocMDP", signature);
    return {};
  }
  Dict perms_dict;
  // Other permission entries are carried over; an earlier /DocMDP is replaced. A /Perms that is no
  // dictionary gives way to a new one.
  if (perms.isDictionary()) perms_dict = pdf::dict_from(perms);
  perms_dict.set("DocMDP", signature);
  catalog_dict->set("Perms", std::move(perms_dict));
  return {};
}

std::vector<ObjRef> page_list(pdf::LoadedDocument& document) { return document.pages().pages; }

Result<ObjRef> page_numbered(const std::vector<ObjRef>& pages, uint64_t number) {
  // Zero is refused first because number - 1 would wrap. Of 3 pages, number 3 gives index 2, and 4
  // fails.
  if (number == 0 || number > pages.size()) {
    return make_error("page " + std::to_string(number) + " not found");
  }
  return pages[number - 1];
}

}  // namespace ovlix::fields
