// Stamping the producer into a document being updated: the information
// dictionary's /Producer and the producer of an uncompressed XMP packet.
#pragma once

#include "pdf/document_update.h"

namespace ovlix {

// Never fails: anything unexpected on the way leaves that part alone.
void stamp_producer(pdf::DocumentUpdate& update, pdf::ObjRef catalog);

// The same on a document that is rewritten whole: the information
// dictionary (created when missing) and an uncompressed XMP packet are
// changed in place.
void stamp_producer(QPDF& qpdf);

}  // namespace ovlix
