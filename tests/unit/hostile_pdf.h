// Hostile PDFs written byte by byte: structures that a reader must survive
// (nesting, reference cycles, absurd numbers, compression bombs), each a
// small file with a correct cross-reference table unless said otherwise.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "base/bytes.h"

namespace ovlix::test {

// Objects by number, each "N 0 obj <body> endobj", a classic
// cross-reference table (one subsection per run of numbers) and a trailer
// with /Size (highest number + 1 unless `trailer` has its own) and /Root 1 0 R.
Bytes raw_pdf(const std::map<uint64_t, std::string>& objects, const std::string& trailer = "");

// The three objects of a one-page document: catalog (1), page tree (2) and
// page (3), with extra entries appended to each dictionary.
std::map<uint64_t, std::string> one_page_objects(const std::string& catalog_extra = "",
                                                 const std::string& pages_extra = "",
                                                 const std::string& page_extra = "");

// "[[[...]]]" or "<< /A << /A ... >> >>", `depth` levels deep.
std::string nested_arrays(int depth);
std::string nested_dicts(int depth);

// `objects` with those numbered in `packed` in one FlateDecode object stream
// (numbered after the highest object, its data `encode`d from the stream's
// content) and a cross-reference stream after it.
Bytes with_object_stream(const std::map<uint64_t, std::string>& objects, const std::set<uint64_t>& packed,
                         const std::function<Bytes(std::string)>& encode);

// A one-page document whose catalog sits in a FlateDecode object stream
// that inflates to more than `inflated_size` bytes (the catalog followed by
// white space), with a cross-reference stream.
Bytes object_stream_bomb(size_t inflated_size);

// `objects` with those in `packed` in an object stream whose data cannot be
// inflated.
Bytes damaged_object_stream(const std::map<uint64_t, std::string>& objects, const std::set<uint64_t>& packed);

}  // namespace ovlix::test
