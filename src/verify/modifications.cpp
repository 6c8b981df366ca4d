/*
 * Lists what changed between a signed revision of a PDF and its final state, and whether the
 * permission level allows each change. RoleMap first walks the final document and gives its
 * indirect objects roles. Analysis then compares each object of the final document with the one of
 * the same number in the signed document and judges the differing ones by role: some as a whole,
 * arrays by element, dictionaries by key. An object the signed document lacks is not judged
 * itself; it can show only through a changed list or key that refers to it.
 */
#include "verify/modifications.h"

#include <algorithm>
#include <map>
#include <set>

#include "pdf/field_walk.h"

namespace ovlix::verify {
namespace {

// What an object is for in the document, which decides how a change to it is judged. kPlumbing is
// the /Kids array of a field and is treated like the field list.
enum class Role { kCatalog, kForm, kFieldList, kAnnotList, kPage, kStore, kInfo, kField, kWidget, kAnnotation,
                  kSignatureValue, kPlumbing };

// The lowest permission level at which a kind of change is allowed. With level 2, form_filling (2)
// passes and annotation (3) does not; 99 lies above the levels 1 to 3 that DocMDP defines.
int rank(const std::string& kind) {
  if (kind == "security_store" || kind == "timestamp" || kind == "metadata") return 0;
  if (kind == "signature" || kind == "form_filling") return 2;
  if (kind == "annotation") return 3;
  return 99;
}

std::string ref_text(QPDFObjGen og) { return std::to_string(og.getObj()) + " " + std::to_string(og.getGen()) + " R"; }

// Roles of the objects of the final document, found by walking the parts
// that updates may touch.
class RoleMap {
 public:
  // The order of the marking matters, because the first role an object gets is the one it keeps:
  // fields are marked before the pages' annotations, so a field that is also a widget stays a
  // field.
  explicit RoleMap(QPDF& doc) {
    QPDFObjectHandle root = doc.getRoot();
    mark(root, Role::kCatalog);
    mark(doc.getTrailer().getKey("/Info"), Role::kInfo);
    mark(root.getKey("/Metadata"), Role::kInfo);  // the XMP metadata stream
    QPDFObjectHandle store = root.getKey("/DSS");
    mark_all(store, Role::kStore, 0);
    QPDFObjectHandle form = root.getKey("/AcroForm");
    mark(form, Role::kForm);
    if (form.isDictionary()) {
      mark(form.getKey("/Fields"), Role::kFieldList);
      // The callback's result tells the walk whether to go on to the node's kids.
      pdf::walk_form_fields(doc, pdf::FieldKids::kTitled,
                            [&](const pdf::FieldNode& node) { return mark_field(node.dict); });
    }
    for (QPDFObjectHandle page : doc.getAllPages()) {
      mark(page, Role::kPage);
      QPDFObjectHandle annots = page.getKey("/Annots");
      // Marks the array only when it is an indirect object. A direct one is part of the page
      // dictionary and is compared there, under the /Annots key.
      mark(annots, Role::kAnnotList);
      if (!annots.isArray()) continue;
      for (QPDFObjectHandle a : annots.getArrayAsVector()) {
        // Widgets already reached through the form keep their role. Those left over are on a page
        // but were not found by the field walk.
        if (!a.isIndirect() || roles_.count(a.getObjGen())) continue;
        mark(a, a.getKey("/Subtype").isNameAndEquals("/Widget") ? Role::kWidget : Role::kAnnotation);
      }
    }
  }

  std::optional<Role> role(QPDFObjGen og) const {
    auto it = roles_.find(og);
    if (it == roles_.end()) return std::nullopt;
    return it->second;
  }

  // The field that lists `og` among its /Kids as a widget; null when none.
  QPDFObjectHandle field_of_widget(QPDFObjGen og) const {
    auto it = widget_fields_.find(og);
    return it == widget_fields_.end() ? QPDFObjectHandle::newNull() : it->second;
  }

 private:
  void mark(QPDFObjectHandle h, Role role) {
    // Direct objects have no number of their own and are judged as part of the object that holds
    // them. emplace leaves an existing role untouched.
    if (h.isIndirect()) roles_.emplace(h.getObjGen(), role);
  }
  void mark_all(QPDFObjectHandle h, Role role, int depth) {
    // The limit ends the descent through deeply nested direct values. A certificate listed under
    // /VRI sits at depth 4: store, /VRI, entry, array, stream.
    if (depth > 6 || h.isNull()) return;
    // Stopping at an object that already has a role also ends reference cycles.
    if (h.isIndirect() && !roles_.emplace(h.getObjGen(), role).second) return;
    if (h.isDictionary()) {
      for (const std::string& key : h.getKeys()) mark_all(h.getKey(key), role, depth + 1);
    } else if (h.isArray()) {
      for (QPDFObjectHandle item : h.getArrayAsVector()) mark_all(item, role, depth + 1);
    } else if (h.isStream()) {
      // Stream contents of the store (certificates, answers) belong to it.
    }
  }
  // A field, its signature value and its widget kids; the walk goes on to
  // the kids that are fields. An object that already has a role keeps it.
  bool mark_field(QPDFObjectHandle f) {
    // Returning false keeps the walk from following /Kids that lead back to a marked field.
    if (f.isIndirect() && roles_.count(f.getObjGen())) return false;
    mark(f, Role::kField);
    QPDFObjectHandle v = f.getKey("/V");
    // /V of a text or choice field is no signature; a dictionary with a /Contents string is taken
    // for one.
    if (v.isDictionary() && v.getKey("/Contents").isString()) mark(v, Role::kSignatureValue);
    QPDFObjectHandle kids = f.getKey("/Kids");
    if (!kids.isArray()) return false;
    mark(kids, Role::kPlumbing);
    for (QPDFObjectHandle kid : kids.getArrayAsVector()) {
      // A kid with its own /T is a field and gets its role when the walk reaches it; one without
      // is a widget of this field.
      if (kid.getKey("/T").isString()) continue;
      mark(kid, Role::kWidget);
      if (kid.isIndirect()) widget_fields_.emplace(kid.getObjGen(), f);
    }
    return true;
  }

  std::map<QPDFObjGen, Role> roles_;
  // Widgets by the field whose /Kids lists them (some writers leave out
  // the widget's /Parent).
  std::map<QPDFObjGen, QPDFObjectHandle> widget_fields_;
};

bool field_type_is_sig(QPDFObjectHandle field) { return pdf::field_type(field) == "/Sig"; }

// A new element of the field list or of a page's annotations; `parent` is
// the field that lists it among its /Kids (null when none does).
std::string added_element_kind(QPDFObjectHandle item, QPDFObjectHandle parent) {
  if (!item.isDictionary()) return "other";
  // The field whose /Kids lists the item goes first, and the item's own /Parent is used only when
  // there is none.
  if (!parent.isDictionary()) parent = item.getKey("/Parent");
  const bool widget = item.getKey("/Subtype").isNameAndEquals("/Widget");
  const bool field = item.getKey("/T").isString() || item.getKey("/FT").isName() || parent.isDictionary();
  if (field || widget) {
    // /FT may be inherited: the item's own type counts if present, otherwise the parent's.
    const bool signature = item.getKey("/FT").isName() ? field_type_is_sig(item) : field_type_is_sig(parent);
    if (!signature) return "other";  // a new form field that is not a signature
    QPDFObjectHandle value = item.getKey("/V");
    // A widget separate from its field has no /V, so the signature value is looked for on the
    // parent.
    if (!value.isDictionary() && parent.isDictionary()) value = parent.getKey("/V");
    if (value.isDictionary() && value.getKey("/Type").isNameAndEquals("/DocTimeStamp")) return "timestamp";
    return "signature";
  }
  return "annotation";
}

std::vector<std::string> items_text(QPDFObjectHandle array) {
  std::vector<std::string> out;
  if (!array.isArray()) return out;
  // An indirect element gives its reference, such as "12 0 R", so lists are compared by which
  // objects they name and not by what those contain.
  for (QPDFObjectHandle item : array.getArrayAsVector()) out.push_back(item.unparse());
  return out;
}

// Holds references to both documents and the lock, which must outlive it. Made for a single run(),
// since that moves the collected changes out.
class Analysis {
 public:
  Analysis(QPDF& before, QPDF& after, std::optional<int> docmdp, const std::optional<FieldLock>& lock)
      : before_(before), after_(after), roles_(after), permission_(docmdp.value_or(3)), lock_(lock) {}

  std::vector<Change> run() {
    for (QPDFObjectHandle object : after_.getAllObjects()) {
      const QPDFObjGen og = object.getObjGen();
      QPDFObjectHandle old = before_.getObjectByObjGen(og);
      // getObjectByObjGen gives null for a number the signed document does not have.
      if (old.isNull() || same(old, object)) continue;
      classify(og, old, object);
    }
    return std::move(changes_);
  }

 private:
  static bool same(QPDFObjectHandle a, QPDFObjectHandle b) {
    if (a.isStream() != b.isStream()) return false;
    // Only the outermost object is resolved; references inside stay references. A change further
    // down is therefore reported at the object where it happened, not at each one pointing to it.
    if (!a.isStream()) return a.unparseResolved() == b.unparseResolved();
    if (a.getDict().unparse() != b.getDict().unparse()) return false;
    // Raw data is compared without decoding, so a stream merely compressed anew counts as changed.
    auto da = a.getRawStreamData();
    auto db = b.getRawStreamData();
    return da->getSize() == db->getSize() && std::equal(da->getBuffer(), da->getBuffer() + da->getSize(), db->getBuffer());
  }

  void add(const std::string& kind, QPDFObjGen og, const std::string& what, bool extra_allowed = true) {
    // extra_allowed can only forbid: false refuses a change that the level would permit, while
    // true grants nothing beyond the level.
    changes_.push_back({kind, ref_text(og) + (what.empty() ? "" : " " + what), extra_allowed && rank(kind) <= permission_});
  }

  // Elements added to or removed from an array (field list, annotations).
  void classify_list(QPDFObjGen og, QPDFObjectHandle old, QPDFObjectHandle now, const std::string& what) {
    std::vector<std::string> before = items_text(old);
    // A multiset, so duplicates count: [5 0 R, 5 0 R] becoming [5 0 R] leaves one entry over and
    // is reported as a removal.
    std::multiset<std::string> remaining(before.begin(), before.end());
    bool changed = false;
    for (QPDFObjectHandle item : now.isArray() ? now.getArrayAsVector() : std::vector<QPDFObjectHandle>{}) {
      auto it = remaining.find(item.unparse());
      if (it != remaining.end()) {
        remaining.erase(it);
        continue;
      }
      changed = true;
      add(added_element_kind(item, item.isIndirect() ? roles_.field_of_widget(item.getObjGen()) : QPDFObjectHandle::newNull()),
          og, what + " + " + item.unparse());
    }
    if (!remaining.empty()) add("other", og, what + ": entries removed");
    // Every element was matched and none is left over, so a remaining difference in the text comes
    // from the order.
    if (!changed && remaining.empty() && old.unparseResolved() != now.unparseResolved()) add("other", og, what + ": reordered");
  }

  // Keys of a dictionary that changed, each judged by `kind_of`.
  template <typename KindOf>
  void classify_keys(QPDFObjGen og, QPDFObjectHandle old, QPDFObjectHandle now, KindOf kind_of) {
    std::set<std::string> keys;
    for (const std::string& k : old.getKeys()) keys.insert(k);
    for (const std::string& k : now.getKeys()) keys.insert(k);
    for (const std::string& key : keys) {
      // An absent key reads as null, so keys added or removed go through the same comparison as
      // changed ones. For an indirect value only the reference is compared.
      QPDFObjectHandle a = old.getKey(key), b = now.getKey(key);
      if (a.unparse() == b.unparse()) continue;
      kind_of(key, a, b);
    }
  }

  bool locked(QPDFObjectHandle field) const {
    if (!lock_) return false;
    // The full name is needed because a lock entry also covers the fields below it: "a" matches
    // "a" and "a.b" but not "ab".
    const std::string name = pdf::full_field_name(field);
    const auto listed = [&](const std::string& n) {
      return std::any_of(lock_->fields.begin(), lock_->fields.end(), [&](const std::string& f) {
        return n == f || n.rfind(f + ".", 0) == 0;
      });
    };
    if (lock_->action == "All") return true;
    if (lock_->action == "Include") return listed(name);
    // The list names the exceptions here, so a field outside it is locked.
    if (lock_->action == "Exclude") return !listed(name);
    return false;
  }

  // The form dictionary: new fields in /Fields, and the entries that
  // signing sets.
  void classify_form(QPDFObjGen og, QPDFObjectHandle old, QPDFObjectHandle now) {
    if (!old.isDictionary() || !now.isDictionary()) return add("other", og, "form");
    classify_keys(og, old, now, [&](const std::string& key, QPDFObjectHandle a, QPDFObjectHandle b) {
      // Reached when /Fields is a direct array or now refers to another one. An indirect array
      // changed in place is judged under kFieldList instead.
      if (key == "/Fields") classify_list(og, a, b, "/Fields");
      else if (key == "/SigFlags" || key == "/DR" || key == "/DA" || key == "/NeedAppearances") add("signature", og, key);
      else add("other", og, key);
    });
  }

  void classify(QPDFObjGen og, QPDFObjectHandle old, QPDFObjectHandle now) {
    const std::optional<Role> role = roles_.role(og);
    // Cross-reference and object streams are file structure without a role. Tested first, as they
    // would otherwise be reported as "other".
    if (now.isStream() && (now.getDict().getKey("/Type").isNameAndEquals("/XRef") ||
                           now.getDict().getKey("/Type").isNameAndEquals("/ObjStm"))) {
      return;
    }
    // The walk found no use for this object among the parts an update may touch, so its change is
    // allowed at none of the defined levels.
    if (!role) {
      add("other", og, "");
      return;
    }
    switch (*role) {
      case Role::kStore:
        add("security_store", og, "");
        return;
      case Role::kInfo:
        add("metadata", og, "");
        return;
      case Role::kPlumbing:
      case Role::kFieldList:
        classify_list(og, old, now, "/Fields");
        return;
      case Role::kAnnotList:
        classify_list(og, old, now, "/Annots");
        return;
      case Role::kSignatureValue:
        add("other", og, "a signature value changed");
        return;
      case Role::kAnnotation:
        add("annotation", og, "");
        return;
      case Role::kCatalog:
        if (!old.isDictionary() || !now.isDictionary()) return add("other", og, "catalog");
        classify_keys(og, old, now, [&](const std::string& key, QPDFObjectHandle a, QPDFObjectHandle b) {
          // The form may be written directly into the catalog; its keys are then compared one by
          // one, as for a separate form object. Adding it, removing it or pointing elsewhere
          // counts as a signature change.
          if (key == "/DSS" || key == "/Extensions") add("security_store", og, key);
          else if (key == "/Metadata" || key == "/Version") add("metadata", og, key);
          else if (key == "/AcroForm" && a.isDictionary() && !a.isIndirect() && b.isDictionary() && !b.isIndirect())
            classify_form(og, a, b);
          else if (key == "/AcroForm") add("signature", og, key);
          else add("other", og, key);
        });
        return;
      case Role::kForm:
        classify_form(og, old, now);
        return;
      case Role::kPage:
        if (!old.isDictionary() || !now.isDictionary()) return add("other", og, "page");
        classify_keys(og, old, now, [&](const std::string& key, QPDFObjectHandle a, QPDFObjectHandle b) {
          if (key == "/Annots") classify_list(og, a, b, "/Annots");
          else add("other", og, "page " + key);
        });
        return;
      case Role::kField:
      case Role::kWidget: {
        if (!old.isDictionary() || !now.isDictionary()) return add("other", og, "field");
        // Type and lock are both read from the field as it stands in the final document.
        const bool signature = field_type_is_sig(now);
        const bool is_locked = locked(now);
        classify_keys(og, old, now, [&](const std::string& key, QPDFObjectHandle a, QPDFObjectHandle b) {
          const std::string where = "field '" + pdf::full_field_name(now) + "' " + key;
          // Only a field that had no value can be signed. Replacing or removing an existing
          // signature value falls through to "other".
          if (signature && key == "/V" && a.isNull()) {
            add(b.getKey("/Type").isNameAndEquals("/DocTimeStamp") ? "timestamp" : "signature", og, where, !is_locked);
          } else if (signature && (key == "/AP" || key == "/AS" || key == "/Lock" || key == "/F")) {
            add("signature", og, where);
          } else if (!signature && (key == "/V" || key == "/AS" || key == "/AP" || key == "/MK")) {
            // Filling in a locked field keeps its kind but is marked as not allowed, whatever the
            // level.
            add("form_filling", og, where, !is_locked);
          } else {
            add("other", og, where);
          }
        });
        return;
      }
    }
  }

  QPDF& before_;
  QPDF& after_;
  RoleMap roles_;
  int permission_;
  const std::optional<FieldLock>& lock_;
  std::vector<Change> changes_;
};

}  // namespace

// signed_doc must be the earlier revision: additions are recognised by their absence from it, and
// roles are taken from final_doc.
ModificationReport analyse_changes(QPDF& signed_doc, QPDF& final_doc, std::optional<int> docmdp,
                                   const std::optional<FieldLock>& lock) {
  ModificationReport report;
  report.docmdp = docmdp;
  report.changes = Analysis(signed_doc, final_doc, docmdp, lock).run();
  return report;
}

}  // namespace ovlix::verify
