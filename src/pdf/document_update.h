// An incremental update being built on a loaded document: new objects,
// objects taken over from the input to be changed, and trailer entries.
#pragma once

#include <memory>
#include <optional>

#include "base/result.h"
#include "pdf/loaded_document.h"
#include "pdf/object_table.h"

namespace ovlix::pdf {

class DocumentUpdate {
 public:
  explicit DocumentUpdate(LoadedDocument& document);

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

  // Pages the object model made objects of (PageObjects) go into the
  // update with the objects holding their /Kids: a page the update writes
  // brings its holder, and a holder the update writes brings every such page
  // it holds. Writing one changes the page tree, so with signatures in the
  // input it is refused: "page {} is held directly in the page tree; giving
  // it an object of its own would change the page tree the existing
  // signatures cover". Called by the writer before it saves.
  Result<void> include_made_pages();

  // Trailer entries of the update beyond /Size, /Prev and those copied from
  // the input trailer.
  void set_trailer_info(ObjRef info) { trailer_info_ = info; }
  std::optional<ObjRef> trailer_info() const { return trailer_info_; }

 private:
  LoadedDocument& document_;
  ObjectTable objects_;
  uint32_t first_new_number_;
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
