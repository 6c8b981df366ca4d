/*
 * Turns a request into a saved PDF with room for a signature. The document is checked first, then
 * a signature dictionary is added and one of four layouts creates the field objects that point to
 * it: invisible, one widget, a parent with kids, or a field for each placement. Each layout only
 * reports its fields and widgets; a shared last stage enters them in the form and on the pages,
 * sets certification and saves. Everything passes through one update, and the byte range is
 * settled by that save, so all changes must come before it.
 */
#include "fields/signature_preparation.h"

#include "appearance/appearance_streams.h"
#include "branding/brand.h"
#include "branding/stamp_producer.h"
#include "fields/change_permissions.h"
#include "fields/form_registry.h"
#include "fields/page_rotation.h"
#include "fields/pdfa_declaration.h"
#include "fields/placement_bounds.h"
#include "fields/signature_dict.h"
#include "pdf/object_model_errors.h"
#include "pdf/page_tree_health.h"
#include "pdf/save_update.h"

namespace ovlix {
namespace {

using pdf::Array;
using pdf::Dict;
using pdf::name;
using pdf::ObjRef;

// What a layout hands back for registration. A merged object is in both lists; a parent is only in
// the first and its kids only in the second.
struct Layout {
  std::vector<ObjRef> fields;                          // for /AcroForm /Fields
  std::vector<std::pair<ObjRef, ObjRef>> page_widgets;  // (page, widget)
};

Array rect_of(const SignaturePlacement& p) { return Array{p.x1, p.y1, p.x2, p.y2}; }


// The common head of every field or widget object.
Dict widget_head(bool merged_field) {
  Dict d{{"Type", name("Annot")}, {"Subtype", name("Widget")}};
  // Only an object that is field and widget in one needs the type; kids inherit /FT from their
  // parent.
  if (merged_field) d.set("FT", name("Sig"));
  return d;
}

Dict appearance_dict(ObjRef ap) { return Dict{{"N", ap}}; }

// Mostly references to locals of prepare_loaded, so it must not outlive that call. The appearance
// map is the exception and is moved in.
struct LayoutInput {
  const PrepareRequest& request;
  const std::vector<ObjRef>& pages;
  const std::string& field_name;
  ObjRef sig;
  const std::optional<Dict>& lock;
  std::map<ObjRef, ObjRef> ap;  // the appearance drawn for each page with a placement
  int invisible_flags = 2;
};

void add_lock(Dict& d, const std::optional<Dict>& lock) {
  if (lock) d.set("Lock", *lock);
}

// An invisible signature still needs a widget on a page: it gets an empty rectangle on the first
// page, hence the error for a document without pages.
Result<Layout> build_invisible(pdf::DocumentUpdate& update, const LayoutInput& in) {
  if (in.pages.empty()) return make_error("the PDF has no pages");
  Dict d = widget_head(true);
  d.set("T", pdf::text_string(in.field_name));
  d.set("Rect", Array{0, 0, 0, 0});
  d.set("F", in.invisible_flags);
  d.set("P", in.pages[0]);
  d.set("V", in.sig);
  add_lock(d, in.lock);
  const ObjRef field = update.add(pdf::Value(std::move(d)));
  return Layout{{field}, {{in.pages[0], field}}};
}

// A merged field and widget on a placement: /T, /Rect, /F 4, /P, /AP, /V
// and the lock.
Result<ObjRef> add_visible_field(pdf::DocumentUpdate& update, const LayoutInput& in,
                                 const std::string& title, const SignaturePlacement& p,
                                 Layout& layout) {
  OVLIX_TRY_ASSIGN(const ObjRef page, fields::page_numbered(in.pages, p.page));
  Dict d = widget_head(true);
  d.set("T", pdf::text_string(title));
  d.set("Rect", rect_of(p));
  d.set("F", 4);
  d.set("P", page);
  // at() throws for a page without an appearance; prepare_loaded draws one for the page of each
  // placement beforehand, so the keys match.
  d.set("AP", appearance_dict(in.ap.at(page)));
  d.set("V", in.sig);
  add_lock(d, in.lock);
  const ObjRef field = update.add(pdf::Value(std::move(d)));
  layout.fields.push_back(field);
  layout.page_widgets.push_back({page, field});
  // The reference is already in the layout; callers need only the success or the error.
  return field;
}

// Field and widget are one object here, so there is no parent and no /Kids. The caller guarantees
// exactly one placement.
Result<Layout> build_single_widget(pdf::DocumentUpdate& update, const LayoutInput& in) {
  Layout layout;
  OVLIX_TRY(add_visible_field(update, in, in.field_name, in.request.placements[0], layout));
  return layout;
}

// One field shown in several places. The name and the lock stand on the parent alone, while /V is
// repeated on each kid.
Result<Layout> build_parent_with_kids(pdf::DocumentUpdate& update, const LayoutInput& in) {
  Dict parent{{"Type", name("Annot")}, {"FT", name("Sig")}};
  parent.set("T", pdf::text_string(in.field_name));
  parent.set("V", in.sig);
  add_lock(parent, in.lock);
  // Added without /Kids, because the kids need this reference for their /Parent.
  const ObjRef parent_ref = update.add(pdf::Value(std::move(parent)));

  Layout layout{{parent_ref}, {}};
  Array kids;
  for (const SignaturePlacement& p : in.request.placements) {
    OVLIX_TRY_ASSIGN(const ObjRef page, fields::page_numbered(in.pages, p.page));
    Dict kid = widget_head(false);
    kid.set("Rect", rect_of(p));
    kid.set("F", 4);
    kid.set("P", page);
    kid.set("AP", appearance_dict(in.ap.at(page)));
    kid.set("Parent", parent_ref);
    // Validators (poppler, MuPDF) read the signature from the widget itself.
    kid.set("V", in.sig);
    const ObjRef kid_ref = update.add(pdf::Value(std::move(kid)));
    kids.push_back(kid_ref);
    layout.page_widgets.push_back({page, kid_ref});
  }
  // The dictionary was moved into the update, so it is reached again through its reference.
  update.objects().dict(parent_ref)->set("Kids", std::move(kids));
  return layout;
}

// Separate fields that share one signature dictionary: with the name Sig and three placements they
// are Sig_1, Sig_2 and Sig_3, in placement order.
Result<Layout> build_field_per_placement(pdf::DocumentUpdate& update, const LayoutInput& in) {
  Layout layout;
  size_t index = 1;
  for (const SignaturePlacement& p : in.request.placements) {
    const std::string title = in.field_name + "_" + std::to_string(index++);
    OVLIX_TRY(add_visible_field(update, in, title, p, layout));
  }
  return layout;
}

Result<PreparedDocument> prepare_loaded(const PrepareRequest& request, pdf::LoadedDocument& document,
                                        const std::string& requested_name) {
  OVLIX_TRY_ASSIGN(const ObjRef catalog, fields::catalog_ref(document));
  // The checks run before an update exists, so a refused document costs no drawing or saving.
  OVLIX_TRY(fields::check_changes_allowed(document));
  OVLIX_TRY(pdf::check_page_tree(document.qpdf()));
  const std::vector<ObjRef> pages = fields::page_list(document);
  OVLIX_TRY(fields::check_placements_on_pages(document, pages, request.placements));
  // A field per placement makes the names <name>_1, <name>_2, ...
  const size_t numbered = request.mode != "single" ? request.placements.size() : 0;
  // The count is 0 in single mode, where the bare name is used; otherwise the numbered names have
  // to be free as well.
  const std::string field_name =
      fields::choose_field_name(requested_name, fields::existing_field_names(document), numbered);

  pdf::DocumentUpdate update(document);
  fields::SignatureFields sig_fields;
  sig_fields.sub_filter = request.sub_filter;
  sig_fields.contents_size = request.contents_size;
  sig_fields.signing_time = request.signing_time;
  sig_fields.name = request.signer_name;
  sig_fields.reason = request.reason;
  sig_fields.location = request.location;
  // A value outside 1 to 3 leaves the level unset, which means neither a DocMDP reference nor the
  // catalog entry made further down.
  if (request.certify >= 1 && request.certify <= 3) {
    sig_fields.certification_level = static_cast<int>(request.certify);
  }
  sig_fields.lock_fields = request.lock_fields;
  sig_fields.catalog = catalog;
  // Added before the layouts because their fields and widgets need its reference for /V.
  const ObjRef sig = update.add(pdf::Value(fields::signature_dictionary(sig_fields)));
  const std::optional<Dict> lock = fields::field_lock_dictionary(request.lock_fields);

  // Only visible layouts draw the appearance; an invisible signature would
  // leave it unreferenced.
  std::map<ObjRef, ObjRef> ap;
  int invisible_flags = 2;
  if (!request.placements.empty()) {
    // The appearance is an optional pointer in the request, but a visible signature cannot be
    // drawn without it.
    if (request.appearance == nullptr) return make_error("internal: appearance missing");
    std::vector<ObjRef> placed_pages;
    for (const SignaturePlacement& p : request.placements) {
      // Guards the index; a page number out of range gets its error from page_numbered, not here.
      if (p.page >= 1 && p.page <= pages.size()) placed_pages.push_back(pages[p.page - 1]);
    }
    // A declared PDF/A part can change the layout, so this must come before the appearances are
    // built.
    OVLIX_TRY_ASSIGN(const AppearanceOptions drawn, fields::appearance_for(document, *request.appearance));
    ap = fields::appearances_for_pages(update.objects(), document, placed_pages, drawn);
  } else {
    // Nothing is drawn in this case, but the flags still depend on PDF/A: 4 where a part is
    // declared, otherwise 2.
    invisible_flags = fields::invisible_widget_flags(document);
  }

  const LayoutInput in{request, pages, field_name, sig, lock, std::move(ap), invisible_flags};
  // A starting value only; exactly one branch below replaces it.
  Result<Layout> layout = make_error("");
  if (request.placements.empty()) {
    layout = build_invisible(update, in);
  } else if (request.mode == "single") {
    // A single placement needs no parent, so field and widget are merged.
    layout = request.placements.size() == 1 ? build_single_widget(update, in)
                                            : build_parent_with_kids(update, in);
  } else {
    layout = build_field_per_placement(update, in);
  }
  if (!layout.ok()) return std::move(layout).take_error();

  OVLIX_TRY(fields::register_fields(update, catalog, layout->fields));
  if (!request.placements.empty()) OVLIX_TRY(fields::keep_stored_appearances(update, catalog));
  fields::add_widgets_to_pages(update, layout->page_widgets);
  stamp_producer(update, catalog);
  // Refers to the signature added above, and has to be set before the save so that the signature
  // covers it.
  if (sig_fields.certification_level) OVLIX_TRY(fields::set_docmdp(update, catalog, sig));

  OVLIX_TRY_ASSIGN(pdf::SignatureUpdate saved, pdf::save_signature_update(update));
  return finish_prepared(std::move(saved.file), saved.placeholder);
}

}  // namespace

Result<PreparedDocument> prepare_signature(const PrepareRequest& request) {
  // The stock name stands for "not chosen" and is replaced by the branded default; a caller who
  // asks for exactly Ovlix_1 gets that default too.
  const std::string requested_name =
      request.field_name == "Ovlix_1" ? branded_default_field_name() : request.field_name;
  // Must precede the dictionary, which allocates twice this size as text.
  OVLIX_TRY(fields::check_contents_size(request.contents_size));
  OVLIX_TRY_ASSIGN(auto document, pdf::LoadedDocument::load(request.pdf, "load PDF", request.password));
  // The document is dereferenced inside the call, so it has to stay alive until the prepared
  // result is returned.
  return pdf::object_model_call([&] { return prepare_loaded(request, *document, requested_name); });
}

}  // namespace ovlix
