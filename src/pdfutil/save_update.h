// Writing an incremental update: the input bytes unchanged, then the update's
// objects, a cross-reference section of the same kind as the input's last
// one, and a trailer whose /Prev points at the input's section.
#pragma once

#include "base/bytes.h"
#include "base/result.h"
#include "pdfutil/document_update.h"

namespace ovlix::pdf {

// Message: "save_to: {}" when the update cannot be written.
Result<Bytes> save_update(DocumentUpdate& update);

}  // namespace ovlix::pdf
