// What changed in a document after a signature: the objects of the file as
// it was signed (the prefix that ends at the signature's revision, opened
// with QPDF) compared with those of the whole file, each change classified
// and judged against the permissions of the document's certification
// (DocMDP) and the signature's field lock (FieldMDP).
//
// Kinds, from least to most intrusive: "security_store" (the DSS),
// "timestamp" (a new document timestamp), "metadata" (the information
// dictionary, the XMP metadata stream, the catalog's /Version),
// "signature" (a new signature field, its widgets even when only the
// field's /Kids names them, or the signing of an empty one),
// "form_filling" (field values and their appearances), "annotation" (annotations other than form widgets), "other" (anything
// else: page content, page tree, changed signatures, new form fields).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>

#include "verify/signature_fields.h"

namespace ovlix::verify {

struct Change {
  std::string kind;
  std::string object;  // "12 0 R" and the key or role that changed
  bool allowed = true;
};

struct ModificationReport {
  // 1 (no changes), 2 (form filling and signing), 3 (also annotations):
  // the certification's DocMDP permission; absent for an uncertified
  // document, which allows the changes of 3.
  std::optional<int> docmdp;
  std::vector<Change> changes;
  bool allowed() const {
    for (const Change& c : changes) {
      if (!c.allowed) return false;
    }
    return true;
  }
};

// `signed_doc` is the document as signed, `final_doc` the whole file;
// `lock` the signature's field lock.
ModificationReport analyse_changes(QPDF& signed_doc, QPDF& final_doc, std::optional<int> docmdp,
                                   const std::optional<FieldLock>& lock);

}  // namespace ovlix::verify
