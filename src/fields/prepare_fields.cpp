/*
 * Adds an unsigned signature field with a widget for each placement, to be signed later. Options
 * are read before the PDF is loaded, then the parent field, its widgets, the form entry and the
 * page entries are gathered in one update. Nothing is written until that update is saved at the
 * end, so an error on the way yields no partial file.
 */
#include "options/appearance_reader.h"
#include "appearance/appearance_streams.h"
#include "branding/stamp_producer.h"
#include "fields/field_operations.h"
#include "fields/form_registry.h"
#include "options/options_json.h"
#include "options/sign_options.h"
#include "pdfutil/save_update.h"

namespace ovlix {
namespace {

using pdf::Array;
using pdf::Dict;
using pdf::name;
using pdf::ObjRef;

Result<SplitFile> add_empty_field(pdf::LoadedDocument& document, const SignOptions& options,
                              const AppearanceOptions& appearance) {
  OVLIX_TRY_ASSIGN(const ObjRef catalog, fields::catalog_ref(document));
  const std::vector<ObjRef> pages = fields::page_list(document);
  const auto taken = fields::existing_field_names(document);
  pdf::DocumentUpdate update(document);

  // Drawn once; every widget below refers to this same object.
  const ObjRef ap = build_appearance(update.objects(), appearance);
  const std::string field_name = fields::choose_field_name(options.field_name, taken);
  Dict parent{{"Type", name("Annot")}, {"FT", name("Sig")}};
  parent.set("T", pdf::text_string(field_name));
  // The parent is added before its widgets because each of them needs its reference for /Parent.
  const ObjRef parent_ref = update.add(pdf::Value(std::move(parent)));

  Array kids;
  std::vector<std::pair<ObjRef, ObjRef>> page_widgets;
  for (const SignaturePlacement& p : options.placements) {
    // Pages are counted from 1, so 0 must be refused before the subtraction below.
    if (p.page == 0 || p.page > pages.size()) {
      return make_error("page " + std::to_string(p.page) + " not found");
    }
    const ObjRef page = pages[p.page - 1];
    Dict widget{{"Type", name("Annot")}, {"Subtype", name("Widget")}};
    widget.set("Rect", Array{p.x1, p.y1, p.x2, p.y2});
    // Flag value 4 is Print: the widget appears on paper as well as on screen.
    widget.set("F", 4);
    widget.set("P", page);
    widget.set("AP", Dict{{"N", ap}});
    widget.set("Parent", parent_ref);
    const ObjRef widget_ref = update.add(pdf::Value(std::move(widget)));
    kids.push_back(widget_ref);
    page_widgets.push_back({page, widget_ref});
  }
  // The parent was moved into the update, so it is fetched again by reference now that the list of
  // kids is complete.
  update.objects().dict(parent_ref)->set("Kids", std::move(kids));

  OVLIX_TRY(fields::register_fields(update, catalog, {parent_ref}));
  fields::add_widgets_to_pages(update, page_widgets);
  stamp_producer(update, catalog);
  return pdf::save_update(update);
}

}  // namespace

Result<SplitFile> prepare_fields(ByteView pdf, std::string_view options_text) {
  OVLIX_TRY_ASSIGN(const nlohmann::json doc, parse_options_json(options_text));
  OVLIX_TRY_ASSIGN(const SignOptions options, read_sign_options(doc, Operation::kPrepareFields));
  OVLIX_TRY_ASSIGN(const AppearanceOptions appearance, build_appearance_options(doc));
  OVLIX_TRY_ASSIGN(auto document, pdf::LoadedDocument::load(pdf));
  // qpdf reports malformed objects by throwing; callers of this function get an error result
  // instead.
  try {
    return add_empty_field(*document, options, appearance);
  } catch (const std::exception& e) {
    return make_error(e.what());
  }
}

}  // namespace ovlix
