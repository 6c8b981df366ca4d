// Writing an incremental update: the input bytes unchanged, then the update's
// objects, a cross-reference section of the same kind as the input's last
// one, and a trailer whose /Prev points at the input's section.
#pragma once

#include "base/bytes.h"
#include "base/result.h"
#include "pdf/byte_range.h"
#include "pdf/document_update.h"
#include "pdf/split_file.h"

namespace ovlix::pdf {

// The input (borrowed as the head, unless it was repaired) and the update
// written after it. Message: "save_to: {}" when the update cannot be written.
Result<SplitFile> save_update(DocumentUpdate& update);

// An update that adds a signature dictionary, and where its placeholders
// went.
struct SignatureUpdate {
  SplitFile file;
  SignaturePlaceholder placeholder;
};

// The same for an update holding exactly one signature dictionary, its
// /ByteRange and /Contents placeholders marked (pdf::Slot).
Result<SignatureUpdate> save_signature_update(DocumentUpdate& update);

}  // namespace ovlix::pdf
