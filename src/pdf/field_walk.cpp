/*
 * Visits the form's fields from the top down, and finds the type and name of a single field from
 * the bottom up. walk_form_fields passes the entries of /Fields to one TreeWalk, so the set of
 * objects met is shared by the whole form. Each FieldNode lives on the stack of its walk call and
 * points to its parent's, which is how its methods look upwards. field_type and full_field_name
 * follow /Parent instead, so in a damaged form their answers can differ.
 */
#include "pdf/field_walk.h"

#include <set>
#include <vector>

namespace ovlix::pdf {
namespace {

// Real forms nest a few levels; this only stops hostile files.
constexpr int kMaxDepth = 64;

// The partial names of `node` and its walked parents, joined from the top
// down.
template <typename Partial>
std::string name_from_top(const FieldNode* node, Partial partial) {
  // Gathered from the node up and joined in reverse: "city" below an untitled node below "address"
  // gives "address.city".
  std::vector<std::string> parts;
  for (; node != nullptr; node = node->parent) {
    if (node->titled) parts.push_back(partial(QPDFObjectHandle(node->dict).getKey("/T")));
  }
  std::string name;
  for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
    name = name.empty() ? *part : name + "." + *part;
  }
  return name;
}

class TreeWalk {
 public:
  TreeWalk(FieldKids kids, const std::function<bool(const FieldNode&)>& visit) : kids_(kids), visit_(visit) {}

  void walk(QPDFObjectHandle dict, const FieldNode* parent) {
    const int depth = parent ? parent->depth + 1 : 0;
    if (!dict.isDictionary() || depth > kMaxDepth) return;
    // Recorded before the visit, so a kid shared by two parents is visited under the first one
    // only. A direct dictionary has no object number to record; the depth limit bounds those.
    if (dict.isIndirect() && !visited_.insert(dict.getObjGen()).second) return;
    // The node is gone when this call returns, so `visit` must not keep its address or that of a
    // parent.
    const FieldNode node{dict, parent, depth, dict.getKey("/T").isString()};
    if (!visit_(node)) return;
    QPDFObjectHandle kids = dict.getKey("/Kids");
    if (!kids.isArray()) return;
    for (QPDFObjectHandle kid : kids.getArrayAsVector()) {
      // The filter applies to kids alone: an entry of /Fields without a /T is visited under
      // kTitled too.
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
  // At most 65 dictionaries are read, the field included; a missing /Parent reads as null and ends
  // the loop.
  for (int depth = 0; field.isDictionary() && depth <= kMaxDepth; ++depth) {
    if (field.isIndirect() && !visited.insert(field.getObjGen()).second) return;
    if (!step(field)) return;
    field = field.getKey("/Parent");
  }
}

}  // namespace

std::string FieldNode::full_name() const {
  return name_from_top(this, [](QPDFObjectHandle title) { return title.getUTF8Value(); });
}

std::string FieldNode::raw_full_name() const {
  return name_from_top(this, [](QPDFObjectHandle title) { return title.getStringValue(); });
}

std::string FieldNode::type() const {
  for (const FieldNode* node = this; node != nullptr; node = node->parent) {
    QPDFObjectHandle type = QPDFObjectHandle(node->dict).getKey("/FT");
    if (type.isName()) return type.getName();
  }
  return "";
}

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
  walk_up(field, [&](QPDFObjectHandle node) {
    QPDFObjectHandle type = node.getKey("/FT");
    if (type.isName()) found = type.getName();
    // A name keeps its slash ("/Tx"), so `found` is no longer empty once set and the walk stops at
    // the nearest /FT.
    return found.empty();
  });
  return found;
}

std::string full_field_name(QPDFObjectHandle field) {
  std::string name;
  walk_up(field, [&](QPDFObjectHandle node) {
    QPDFObjectHandle title = node.getKey("/T");
    // A node without a title adds no part, but its parents may still have one, so the climb goes
    // on.
    if (!title.isString()) return true;
    const std::string part = title.getUTF8Value();
    name = name.empty() ? part : part + "." + name;
    return true;
  });
  return name;
}

}  // namespace ovlix::pdf
