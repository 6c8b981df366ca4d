/*
 * Walks the form's field tree in both directions. walk_form_fields goes down from /AcroForm
 * /Fields through /Kids, handing the visitor a node with the name and type inherited so far, while
 * field_type and full_field_name start at one field and climb its /Parent links. Both directions
 * remember the indirect objects they have met and stop at the same depth limit, so loops in a
 * damaged form end. Since they follow different links, they can disagree on a form whose /Kids and
 * /Parent do not match.
 */
#include "pdfutil/field_walk.h"

#include <set>

namespace ovlix::pdf {
namespace {

// Real forms nest a few levels; this only stops hostile files.
constexpr int kMaxDepth = 64;

// "form" and "sign" give "form.sign"; an empty parent adds no leading dot.
std::string joined(const std::string& parent, const std::string& partial) {
  return parent.empty() ? partial : parent + "." + partial;
}

// Depth-first, parents before kids. Each node lives in its call's stack frame and points to its
// parent's frame, so a visitor must not keep the node or its parent pointer after returning.
class TreeWalk {
 public:
  TreeWalk(FieldKids kids, const std::function<bool(const FieldNode&)>& visit) : kids_(kids), visit_(visit) {}

  void walk(QPDFObjectHandle dict, const FieldNode* parent) {
    const int depth = parent ? parent->depth + 1 : 0;
    // The roots have depth 0, so up to 65 levels are visited.
    if (!dict.isDictionary() || depth > kMaxDepth) return;
    // The set lasts for the whole walk: a field reachable by two paths is visited only on the
    // first one. Direct objects have no number to record.
    if (dict.isIndirect() && !visited_.insert(dict.getObjGen()).second) return;
    FieldNode node{dict, parent, depth};
    // Starts from the parent's name, so a kid without /T, such as a bare widget, carries the name
    // of the field it belongs to.
    node.full_name = parent ? parent->full_name : "";
    node.raw_full_name = parent ? parent->raw_full_name : "";
    QPDFObjectHandle title = dict.getKey("/T");
    node.titled = title.isString();
    if (node.titled) {
      node.full_name = joined(node.full_name, title.getUTF8Value());
      node.raw_full_name = joined(node.raw_full_name, title.getStringValue());
    }
    QPDFObjectHandle type = dict.getKey("/FT");
    // /FT is inheritable: the nearest ancestor's type applies when the field has none of its own.
    node.type = type.isName() ? type.getName() : parent ? parent->type : "";
    // A false result skips only the kids of this node; its siblings are still visited.
    if (!visit_(node)) return;
    QPDFObjectHandle kids = dict.getKey("/Kids");
    if (!kids.isArray()) return;
    for (QPDFObjectHandle kid : kids.getArrayAsVector()) {
      // In the other mode, kids without a /T string are passed over with everything below them.
      // The entries of /Fields itself are not filtered this way.
      if (kids_ == FieldKids::kAll || (kid.isDictionary() && kid.getKey("/T").isString())) walk(kid, &node);
    }
  }

 private:
  FieldKids kids_;
  const std::function<bool(const FieldNode&)>& visit_;
  std::set<QPDFObjGen> visited_;
};

// Calls `step` on the field and each parent up from it, each once, until it
// returns false.
template <typename Step>
void walk_up(QPDFObjectHandle field, Step step) {
  std::set<QPDFObjGen> visited;
  for (int depth = 0; field.isDictionary() && depth <= kMaxDepth; ++depth) {
    if (field.isIndirect() && !visited.insert(field.getObjGen()).second) return;
    if (!step(field)) return;
    field = field.getKey("/Parent");
  }
}

}  // namespace

void walk_form_fields(QPDF& qpdf, FieldKids kids, const std::function<bool(const FieldNode&)>& visit) {
  QPDFObjectHandle form = qpdf.getRoot().getKey("/AcroForm");
  if (!form.isDictionary()) return;
  QPDFObjectHandle fields = form.getKey("/Fields");
  if (!fields.isArray()) return;
  TreeWalk walk(kids, visit);
  for (QPDFObjectHandle field : fields.getArrayAsVector()) walk.walk(field, nullptr);
}

std::string field_type(QPDFObjectHandle field) {
  std::string found;
  // The climb stops at the first /FT name, so the field's own type goes before an inherited one.
  // The result keeps its slash, and is empty when nothing is found.
  walk_up(field, [&](QPDFObjectHandle node) {
    QPDFObjectHandle type = node.getKey("/FT");
    if (type.isName()) found = type.getName();
    return found.empty();
  });
  return found;
}

std::string full_field_name(QPDFObjectHandle field) {
  std::string name;
  walk_up(field, [&](QPDFObjectHandle node) {
    QPDFObjectHandle title = node.getKey("/T");
    if (!title.isString()) return true;
    const std::string partial = title.getUTF8Value();
    // The climb meets the last part first, so each ancestor goes in front: "sign", then "form",
    // gives "form.sign".
    name = name.empty() ? partial : partial + "." + name;
    return true;
  });
  return name;
}

}  // namespace ovlix::pdf
