// An incremental update being built on a loaded document: new objects,
// objects taken over from the input to be changed, and trailer entries.
#pragma once

#include <memory>
#include <optional>

#include "base/result.h"
#include "pdfutil/loaded_document.h"
#include "pdfutil/object_table.h"

namespace ovlix::pdf {

class DocumentUpdate {
 public:
  explicit DocumentUpdate(LoadedDocument& document)
      : document_(document), objects_(document.highest_object_number()) {}

  LoadedDocument& document() { return document_; }
  ObjectTable& objects() { return objects_; }
  const ObjectTable& objects() const { return objects_; }

  ObjRef add(ObjectBody body) { return objects_.add(std::move(body)); }

  // Takes an input object into the update (once; later calls return the
  // same copy) and gives its dictionary for editing: a dictionary object or
  // a stream's dictionary. Fails when the object is neither.
  Result<Dict*> take_over_dict(ObjRef ref);
  // Takes an input array object into the update for editing.
  Result<Array*> take_over_array(ObjRef ref);

  // Trailer entries of the update beyond /Size, /Prev and those copied from
  // the input trailer.
  void set_trailer_info(ObjRef info) { trailer_info_ = info; }
  std::optional<ObjRef> trailer_info() const { return trailer_info_; }

 private:
  LoadedDocument& document_;
  ObjectTable objects_;
  std::optional<ObjRef> trailer_info_;
};

// An input value in the update's own form: direct values become Raw PDF
// text (indirect references inside stay references); those of an encrypted
// document become structured values, as QPDF decrypted them.
Value raw_value(QPDFObjectHandle handle);
// An input value as structured values: references, numbers, names,
// strings (their bytes), arrays and dictionaries in QPDF's key order.
Value structured_value(QPDFObjectHandle handle);
// The entries of an input dictionary, in QPDF's key order.
Dict dict_from(QPDFObjectHandle dictionary);
// The elements of an input array.
Array array_from(QPDFObjectHandle array);

}  // namespace ovlix::pdf
