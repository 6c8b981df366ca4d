// Small PDFs made by the tests themselves with QPDF, each showing one
// structure the signing code must handle, and readers for the results.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "base/bytes.h"

namespace ovlix::test {

struct FixtureSpec {
  int pages = 1;
  bool info = true;                 // trailer /Info
  enum class Form { kNone, kDirect, kIndirect } form = Form::kNone;
  bool fields_indirect = false;     // /AcroForm /Fields held by reference
  std::vector<std::string> field_names;  // existing top-level fields (non-ASCII: UTF-16BE)
  bool annots_indirect = false;     // page 1 /Annots held by reference
  bool perms_indirect = false;      // catalog /Perms held by reference
  bool xmp = false;                 // uncompressed XMP with <pdf:Producer>
  bool xref_stream = false;         // write with object streams + xref stream
};

Bytes make_pdf(const FixtureSpec& spec);

// The same PDF encrypted with the standard security handler: revision 2
// (RC4 40), 3 (RC4 128), 4 (AES-128) or 6 (AES-256). Uncompressed streams
// stay uncompressed unless `compress_streams`.
Bytes encrypt_pdf(const Bytes& pdf, int revision, const std::string& user, const std::string& owner,
                  bool compress_streams = true);

// Opens a copy of the bytes with QPDF; the copy lives as long as the result.
std::shared_ptr<QPDF> open_pdf(const Bytes& bytes);

// The bytes of an indirect object as written in the file: from "N 0 obj" of
// its last definition to "endobj".
std::string object_text(const Bytes& pdf, int number);

// A PDF written by hand: "%PDF-1.7", `objects` numbered from 1 in order, a
// classic cross-reference table and a trailer of /Size, /Root 1 0 R and
// `trailer_entries` (written as given, after a space).
Bytes pdf_from_objects(const std::vector<std::string>& objects, const std::string& trailer_entries = "");

// A stream object's text for pdf_from_objects: "<< ENTRIES /Length N >>"
// and the data.
std::string stream_object(const std::string& entries, const std::string& data);

// The same with more choices: objects of a generation other than 0 (object
// number to generation; /Root names object 1 with its own unless the
// trailer entries bring /Root), an uncompressed
// cross-reference stream instead of the table, and an update appended to
// `previous` (its section gets /Prev). An object text "free" is a free entry
// whose next generation is the object's generation; an empty text leaves
// the number out of the section.
struct HandWrittenPdf {
  std::vector<std::string> objects;
  std::string trailer_entries;
  std::map<int, int> generations;
  bool xref_stream = false;
  Bytes previous;
};
Bytes pdf_from_objects(const HandWrittenPdf& pdf);

// The field dictionaries of /AcroForm /Fields.
std::vector<QPDFObjectHandle> form_fields(QPDF& pdf);

// A UTF-8 test text as PDF text string bytes: UTF-16BE with a byte-order mark.
std::string utf16be_with_bom(const std::string& utf8);

}  // namespace ovlix::test
