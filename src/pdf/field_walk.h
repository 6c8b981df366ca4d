// The interactive form's field tree, walked from /AcroForm /Fields down
// through /Kids, and up from a field through /Parent. Both walks meet each
// object once (a damaged form may refer back to itself, or share a kid) and
// stop at one depth, deeper than any real form goes.
#pragma once

#include <functional>
#include <string>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace ovlix::pdf {

// One dictionary of the tree, as the walk reaches it. Its names and type
// are read up through the walked parents when asked, so that walks that
// need none do not build them.
struct FieldNode {
  QPDFObjectHandle dict;
  const FieldNode* parent = nullptr;  // the node whose /Kids holds it; null for an entry of /Fields
  int depth = 0;                      // 0 for an entry of /Fields
  bool titled = false;                // it has a string /T: a field, not a widget only

  // The partial names (/T) from the top down, joined by ".".
  std::string full_name() const;
  // The same from the strings' bytes as stored.
  std::string raw_full_name() const;
  // Its /FT, or the nearest walked parent's; "" when none has one.
  std::string type() const;
};

// Which kids the walk goes on to: those with a /T, or every dictionary
// (widgets too).
enum class FieldKids { kTitled, kAll };

// Calls `visit` on every dictionary of /Fields and, below each node for
// which it returns true, on the `kids` of its /Kids: parents before their
// kids, in form order. Kids held directly are walked like those held by
// reference. A node met before, or deeper than the limit, is passed over.
// The object model may throw on damaged objects.
void walk_form_fields(QPDF& qpdf, FieldKids kids, const std::function<bool(const FieldNode&)>& visit);

// The field's /FT, or its nearest parent's when it has none; empty when no
// field on the way up has one.
std::string field_type(QPDFObjectHandle field);

// The field's full name, read up through its parents.
std::string full_field_name(QPDFObjectHandle field);

}  // namespace ovlix::pdf
