/*
 * Assembles PDF files as raw bytes, so that tests can produce structures a PDF library would not
 * write. raw_pdf emits objects with a classic cross-reference table, while with_object_stream
 * packs some of them into a compressed stream and indexes them with a cross-reference stream. Both
 * note each object's offset just before writing it and build the index from those offsets. The
 * bomb and the damaged file are with_object_stream with a different encode callback.
 */
#include "hostile_pdf.h"

#include <zlib.h>

#include <cstdio>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace ovlix::test {
namespace {

void append(Bytes& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }

// An entry must be exactly 20 bytes, and the buffer adds one for the terminator. Offset 17 gives
// "0000000017 00000 n " and a newline.
std::string xref_entry(size_t offset) {
  char line[21];
  std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
  return line;
}

// compressBound gives the worst-case size; compress2 then stores the real one in size, and the
// buffer is cut to it.
Bytes deflate(const std::string& data) {
  uLongf size = compressBound(data.size());
  Bytes out(size);
  if (compress2(out.data(), &size, reinterpret_cast<const Bytef*>(data.data()), data.size(), 9) !=
      Z_OK) {
    throw std::runtime_error("zlib failed");
  }
  out.resize(size);
  return out;
}

}  // namespace

Bytes raw_pdf(const std::map<uint64_t, std::string>& objects, const std::string& trailer) {
  Bytes out;
  append(out, "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");
  std::map<uint64_t, size_t> offsets;
  for (const auto& [number, body] : objects) {
    offsets[number] = out.size();
    append(out, std::to_string(number) + " 0 obj\n" + body + "\nendobj\n");
  }
  const size_t xref = out.size();
  append(out, "xref\n0 1\n0000000000 65535 f \n");
  // Each pass writes one run of consecutive numbers: objects 1, 2, 3 and 7 give the subsections "1
  // 3" and "7 1". The map's ordering makes the runs contiguous.
  for (auto it = offsets.begin(); it != offsets.end();) {
    auto end = it;
    uint64_t next = it->first;
    while (end != offsets.end() && end->first == next) ++end, ++next;
    append(out, std::to_string(it->first) + " " + std::to_string(next - it->first) + "\n");
    for (; it != end; ++it) append(out, xref_entry(it->second));
  }
  const uint64_t size = objects.empty() ? 1 : objects.rbegin()->first + 1;
  // This is a plain text search, so a longer name beginning with /Size also suppresses the
  // computed entry.
  const std::string size_entry =
      trailer.find("/Size") == std::string::npos ? " /Size " + std::to_string(size) : "";
  append(out, "trailer\n<<" + size_entry + " /Root 1 0 R " + trailer + " >>\nstartxref\n" +
                  std::to_string(xref) + "\n%%EOF\n");
  return out;
}

std::map<uint64_t, std::string> one_page_objects(const std::string& catalog_extra,
                                                 const std::string& pages_extra,
                                                 const std::string& page_extra) {
  return {{1, "<< /Type /Catalog /Pages 2 0 R " + catalog_extra + " >>"},
          {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 " + pages_extra + " >>"},
          {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + page_extra + " >>"}};
}

std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Loops instead of recursing, so great depth costs memory here but no stack.
std::string nested_dicts(int depth) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += "<< /A ";
  for (int i = 0; i < depth; ++i) text += ">> ";
  return text;
}

Bytes with_object_stream(const std::map<uint64_t, std::string>& objects, const std::set<uint64_t>& packed,
                         const std::function<Bytes(std::string)>& encode) {
  // The object stream and the cross-reference stream come after the
  // highest object.
  const uint64_t stream_number = objects.rbegin()->first + 1;
  // objects must not be empty, and each number in packed must be in it, or at() below throws.
  const uint64_t xref_number = stream_number + 1;
  std::string header;
  std::string bodies;
  for (const uint64_t number : packed) {
    // Offsets count from /First, the end of this header. Packing object 1 alone gives "1 0 " and
    // /First 4.
    header += std::to_string(number) + " " + std::to_string(bodies.size()) + " ";
    bodies += objects.at(number) + "\n";
  }
  // /First and /N are computed from the unencoded content, so encode has to leave the header in
  // place if the objects are to be found.
  const Bytes data = encode(header + bodies);

  Bytes out;
  append(out, "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");
  std::map<uint64_t, size_t> offsets;
  for (const auto& [number, body] : objects) {
    if (packed.count(number) != 0) continue;
    offsets[number] = out.size();
    append(out, std::to_string(number) + " 0 obj\n" + body + "\nendobj\n");
  }
  offsets[stream_number] = out.size();
  append(out, std::to_string(stream_number) + " 0 obj\n<< /Type /ObjStm /N " + std::to_string(packed.size()) +
                  " /First " + std::to_string(header.size()) + " /Filter /FlateDecode /Length " +
                  std::to_string(data.size()) + " >>\nstream\n");
  out.insert(out.end(), data.begin(), data.end());
  append(out, "\nendstream\nendobj\n");
  // Recorded before the rows are built, because the cross-reference stream lists itself too.
  offsets[xref_number] = out.size();

  // Cross-reference stream, unfiltered: type, 4-byte field 2, 2-byte field 3.
  Bytes rows;
  // Big-endian and 7 bytes long, matching /W [1 4 2]: row(1, 0x1234, 0) gives 01 00 00 12 34 00
  // 00.
  auto row = [&](uint8_t type, uint32_t field2, uint16_t field3) {
    rows.push_back(type);
    for (int shift = 24; shift >= 0; shift -= 8) rows.push_back(static_cast<uint8_t>(field2 >> shift));
    rows.push_back(static_cast<uint8_t>(field3 >> 8));
    rows.push_back(static_cast<uint8_t>(field3));
  };
  row(0, 0, 0xFFFF);
  // Without /Index the rows must run from 0 without a break, so unused numbers get a free row.
  for (uint64_t number = 1; number <= xref_number; ++number) {
    if (packed.count(number) != 0) {
      // Field 3 is the object's position in the stream. The header was written in the set's order,
      // so with {1, 3} packed, object 3 has index 1.
      row(2, static_cast<uint32_t>(stream_number),
          static_cast<uint16_t>(std::distance(packed.begin(), packed.find(number))));
    } else if (offsets.count(number) != 0) {
      row(1, static_cast<uint32_t>(offsets[number]), 0);
    } else {
      row(0, 0, 0);
    }
  }
  append(out, std::to_string(xref_number) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(xref_number + 1) +
                  " /W [1 4 2] /Root 1 0 R /Length " + std::to_string(rows.size()) + " >>\nstream\n");
  out.insert(out.end(), rows.begin(), rows.end());
  append(out, "\nendstream\nendobj\nstartxref\n" + std::to_string(offsets[xref_number]) + "\n%%EOF\n");
  return out;
}

Bytes object_stream_bomb(size_t inflated_size) {
  // The catalog, followed by white space.
  return with_object_stream(one_page_objects(), {1}, [inflated_size](std::string content) {
    // resize also shortens, so inflated_size must be at least the content's length or the catalog
    // is cut off.
    content.resize(inflated_size + 1, ' ');
    return deflate(content);
  });
}

Bytes damaged_object_stream(const std::map<uint64_t, std::string>& objects, const std::set<uint64_t>& packed) {
  return with_object_stream(objects, packed, [](const std::string& content) {
    // Only the compressed data is spoiled; /Length and the cross-reference rows stay correct, so a
    // reader gets as far as inflating.
    Bytes data = deflate(content);
    // After the zlib header, a deflate block of the reserved type 3.
    data[2] = 0xFF;
    return data;
  });
}

}  // namespace ovlix::test
