#include "options/appearance_reader.h"
#include "appearance/appearance_streams.h"
#include "branding/stamp_producer.h"
#include "fields/change_permissions.h"
#include "ops/field_operations.h"
#include "fields/form_registry.h"
#include "fields/page_rotation.h"
#include "fields/pdfa_declaration.h"
#include "fields/placement_bounds.h"
#include "options/options_json.h"
#include "options/sign_options.h"
#include "pdf/object_model_errors.h"
#include "pdf/page_tree_health.h"
#include "pdf/save_update.h"

namespace ovlix {
namespace {

using pdf::Array;
using pdf::Dict;
using pdf::name;
using pdf::ObjRef;

// A field that is its own widget: /T, then the annotation on a page,
// printed (/F 4) with the appearance, or with an empty /Rect and none,
// flagged `invisible_flags`.
Dict field_widget(const std::string& title, ObjRef page, const SignaturePlacement* placement,
                  std::optional<ObjRef> ap, int invisible_flags = 2) {
  Dict widget{{"Type", name("Annot")}, {"Subtype", name("Widget")}};
  widget.set("T", pdf::text_string(title));
  if (placement) {
    widget.set("Rect", Array{placement->x1, placement->y1, placement->x2, placement->y2});
    widget.set("F", 4);
  } else {
    widget.set("Rect", Array{0, 0, 0, 0});
    widget.set("F", invisible_flags);
  }
  widget.set("P", page);
  if (ap) widget.set("AP", Dict{{"N", *ap}});
  return widget;
}

// The appearance drawn for a page, if the page has one.
std::optional<ObjRef> appearance_of(const std::map<ObjRef, ObjRef>& appearances, ObjRef page) {
  const auto found = appearances.find(page);
  if (found == appearances.end()) return std::nullopt;
  return found->second;
}


// Every widget is a field of its own, so that signing writes /V only into
// the fields: a widget without a name would need /V too (poppler and MuPDF
// read the signature from the widget), and validators count a changed
// widget of an earlier revision as an illegal change to what earlier
// signatures cover. No placement or one: a single field and widget (hidden
// without a placement). Several: a parent field whose kids are fields and
// widgets named 1, 2, ... (full names "<name>.1", "<name>.2", ...).
Result<SplitFile> add_empty_field(pdf::LoadedDocument& document, const SignOptions& options,
                                  const AppearanceOptions& appearance) {
  OVLIX_TRY_ASSIGN(const ObjRef catalog, fields::catalog_ref(document));
  OVLIX_TRY(fields::check_changes_allowed(document));
  OVLIX_TRY(pdf::check_page_tree(document.qpdf()));
  const std::vector<ObjRef> pages = fields::page_list(document);
  OVLIX_TRY(fields::check_placements_on_pages(document, pages, options.placements));
  const std::string field_name =
      fields::choose_field_name(options.field_name, fields::existing_field_names(document));
  if (options.placements.empty() && pages.empty()) return make_error("the PDF has no pages");
  pdf::DocumentUpdate update(document);

  std::map<ObjRef, ObjRef> ap;
  if (!options.placements.empty()) {
    std::vector<ObjRef> placed_pages;
    for (const SignaturePlacement& p : options.placements) {
      if (p.page >= 1 && p.page <= pages.size()) placed_pages.push_back(pages[p.page - 1]);
    }
    OVLIX_TRY_ASSIGN(const AppearanceOptions drawn, fields::appearance_for(document, appearance));
    ap = fields::appearances_for_pages(update.objects(), document, placed_pages, drawn);
  }
  std::vector<std::pair<ObjRef, ObjRef>> page_widgets;
  ObjRef field_ref;
  if (options.placements.size() <= 1) {
    const SignaturePlacement* placement = options.placements.empty() ? nullptr : &options.placements[0];
    OVLIX_TRY_ASSIGN(const ObjRef page, fields::page_numbered(pages, placement ? placement->page : 1));
    const int invisible_flags = placement ? 2 : fields::invisible_widget_flags(document);
    Dict field = field_widget(field_name, page, placement, appearance_of(ap, page), invisible_flags);
    field.set("FT", name("Sig"));
    field_ref = update.add(pdf::Value(std::move(field)));
    page_widgets.push_back({page, field_ref});
  } else {
    field_ref = update.add(pdf::Value(Dict{{"FT", name("Sig")}, {"T", pdf::text_string(field_name)}}));
    Array kids;
    for (size_t i = 0; i < options.placements.size(); ++i) {
      const SignaturePlacement& placement = options.placements[i];
      OVLIX_TRY_ASSIGN(const ObjRef page, fields::page_numbered(pages, placement.page));
      Dict kid = field_widget(std::to_string(i + 1), page, &placement, appearance_of(ap, page));
      kid.set("Parent", field_ref);
      const ObjRef kid_ref = update.add(pdf::Value(std::move(kid)));
      kids.push_back(kid_ref);
      page_widgets.push_back({page, kid_ref});
    }
    update.objects().dict(field_ref)->set("Kids", std::move(kids));
  }

  OVLIX_TRY(fields::register_fields(update, catalog, {field_ref}));
  if (!options.placements.empty()) OVLIX_TRY(fields::keep_stored_appearances(update, catalog));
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
  return pdf::object_model_call([&] { return add_empty_field(*document, options, appearance); });
}

}  // namespace ovlix
