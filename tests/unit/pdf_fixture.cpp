/*
 * Makes small PDFs in memory and reads pieces of them back. make_pdf assembles a document through
 * QPDF's object model and lets QPDFWriter lay it out, while pdf_from_objects joins object texts
 * itself and records each byte offset for the cross-reference section, which gives control over
 * generations, free entries and appended updates. encrypt_pdf reopens finished bytes through
 * open_pdf and writes them again encrypted. The parse helper depends on the global g_context,
 * which make_pdf must set before its first use.
 */
#include "pdf_fixture.h"

#include <algorithm>
#include <cstdio>
#include <tuple>

#include <qpdf/QPDFWriter.hh>
#include <qpdf/QUtil.hh>

namespace ovlix::test {
namespace {

// Points at a local of make_pdf, so it is valid only during that call, and two calls must not
// overlap on different threads.
QPDF* g_context = nullptr;  // the document being built, for references in parsed text
QPDFObjectHandle parse(const std::string& text) { return QPDFObjectHandle::parse(g_context, text); }

}  // namespace

Bytes make_pdf(const FixtureSpec& spec) {
  QPDF pdf;
  pdf.emptyPDF();
  g_context = &pdf;
  QPDFObjectHandle font = pdf.makeIndirectObject(
      parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"));
  for (int i = 0; i < spec.pages; ++i) {
    QPDFObjectHandle content = QPDFObjectHandle::newStream(
        &pdf, "BT /F1 24 Tf 72 720 Td (Page " + std::to_string(i + 1) + ") Tj ET\n");
    // The font is an indirect object, so unparse() yields a reference such as 3 0 R and the pages
    // share one font.
    QPDFObjectHandle page = pdf.makeIndirectObject(parse(
        "<< /Type /Page /MediaBox [0 0 612 792] /Resources << /Font << /F1 " +
        font.unparse() + " >> >> >>"));
    page.replaceKey("/Contents", content);
    pdf.addPage(page, false);
  }
  QPDFObjectHandle root = pdf.getRoot();
  if (spec.info) {
    pdf.getTrailer().replaceKey(
        "/Info", pdf.makeIndirectObject(parse("<< /Title (Fixture) /Producer (Fixture maker) >>")));
  }
  if (spec.form != FixtureSpec::Form::kNone) {
    QPDFObjectHandle fields = QPDFObjectHandle::newArray();
    for (const std::string& name : spec.field_names) {
      // Non-ASCII names as UTF-16BE with a byte-order mark, as most writers
      // store them (QPDF's own choice would be PDFDocEncoding).
      const bool ascii = std::all_of(name.begin(), name.end(), [](char ch) { return (ch & 0x80) == 0; });
      const std::string title = ascii ? name : utf16be_with_bom(name);
      // unparse() writes the title as an escaped PDF string, so a name with parentheses or UTF-16
      // bytes survives the parsing.
      fields.appendItem(pdf.makeIndirectObject(
          parse("<< /FT /Sig /T " + QPDFObjectHandle::newString(title).unparse() + " >>")));
    }
    // Once made indirect, the handle is written as a reference, so /Fields holds a pointer to the
    // array instead of the array.
    if (spec.fields_indirect) fields = pdf.makeIndirectObject(fields);
    QPDFObjectHandle form = QPDFObjectHandle::newDictionary();
    form.replaceKey("/Fields", fields);
    form.replaceKey("/SigFlags", QPDFObjectHandle::newInteger(1));
    if (spec.form == FixtureSpec::Form::kIndirect) form = pdf.makeIndirectObject(form);
    root.replaceKey("/AcroForm", form);
  }
  // The annotation goes on the first page, so a document without pages is left alone.
  if (spec.annots_indirect && spec.pages > 0) {
    QPDFObjectHandle link = pdf.makeIndirectObject(
        parse("<< /Type /Annot /Subtype /Link /Rect [10 10 50 50] /Border [0 0 0] >>"));
    QPDFObjectHandle annots = pdf.makeIndirectObject(QPDFObjectHandle::newArray());
    annots.appendItem(link);
    QPDFObjectHandle first_page = pdf.getAllPages()[0];
    first_page.replaceKey("/Annots", annots);
  }
  if (spec.perms_indirect) {
    root.replaceKey("/Perms", pdf.makeIndirectObject(parse("<< /Marker (kept) >>")));
  }
  if (spec.xmp) {
    QPDFObjectHandle xmp = QPDFObjectHandle::newStream(
        &pdf,
        "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
        "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
        "xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\"><pdf:Producer>Fixture maker</pdf:Producer>"
        "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>");
    xmp.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/Metadata"));
    xmp.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/XML"));
    root.replaceKey("/Metadata", xmp);
  }

  QPDFWriter writer(pdf);
  writer.setOutputMemory();
  // A fixed /ID keeps the output from varying with time between runs. Uncompressed streams leave
  // the page text and XMP searchable in the bytes.
  writer.setStaticID(true);
  writer.setCompressStreams(false);
  // Object streams need a cross-reference stream, so generating them brings one along; disabling
  // them gives the classic table.
  writer.setObjectStreamMode(spec.xref_stream ? qpdf_o_generate : qpdf_o_disable);
  writer.write();
  auto buffer = writer.getBufferSharedPointer();
  return Bytes(buffer->getBuffer(), buffer->getBuffer() + buffer->getSize());
}

Bytes encrypt_pdf(const Bytes& pdf, int revision, const std::string& user, const std::string& owner,
                  bool compress_streams) {
  auto doc = open_pdf(pdf);
  QPDFWriter writer(*doc);
  writer.setOutputMemory();
  writer.setCompressStreams(compress_streams);
  const char* u = user.c_str();
  const char* o = owner.c_str();
  switch (revision) {
    case 2: writer.setR2EncryptionParametersInsecure(u, o, true, true, true, true); break;
    case 3: writer.setR3EncryptionParametersInsecure(u, o, true, true, true, true, true, true, qpdf_r3p_full); break;
    case 4: writer.setR4EncryptionParametersInsecure(u, o, true, true, true, true, true, true, qpdf_r3p_full, true, true); break;
    // Any revision other than 2, 3 or 4 ends up here, as revision 6.
    default: writer.setR6EncryptionParameters(u, o, true, true, true, true, true, true, qpdf_r3p_full, true); break;
  }
  writer.write();
  auto buffer = writer.getBufferSharedPointer();
  return Bytes(buffer->getBuffer(), buffer->getBuffer() + buffer->getSize());
}

std::shared_ptr<QPDF> open_pdf(const Bytes& bytes) {
  // QPDF reads from the buffer it is given for as long as it lives.
  struct Opened {
    // Declared before pdf so that it is destroyed after it, as the document still points into
    // these bytes.
    Bytes bytes;
    QPDF pdf;
  };
  auto opened = std::make_shared<Opened>();
  opened->bytes = bytes;
  opened->pdf.setSuppressWarnings(true);
  opened->pdf.processMemoryFile("test", reinterpret_cast<const char*>(opened->bytes.data()),
                                opened->bytes.size());
  // The aliasing constructor hands out a pointer to the document while sharing ownership of the
  // whole Opened, so the bytes stay alive with it.
  return std::shared_ptr<QPDF>(opened, &opened->pdf);
}

std::string object_text(const Bytes& pdf, int number) {
  const std::string text(pdf.begin(), pdf.end());
  // The leading newline stops object 2 from matching inside "12 0 obj". Only generation 0 is
  // looked for, and an object packed in an object stream is not found, which gives an empty
  // string.
  const std::string head = "\n" + std::to_string(number) + " 0 obj";
  const size_t at = text.rfind(head);
  if (at == std::string::npos) return {};
  const size_t end = text.find("endobj", at);
  // Skips that newline and stops before endobj: with at = 100 and end = 160 it takes 59 bytes, 101
  // to 159. Without endobj the rest of the file is returned.
  return text.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
}

std::vector<QPDFObjectHandle> form_fields(QPDF& pdf) {
  QPDFObjectHandle fields = pdf.getRoot().getKey("/AcroForm").getKey("/Fields");
  // Anything but an array under /Fields gives an empty list.
  return fields.isArray() ? fields.getArrayAsVector() : std::vector<QPDFObjectHandle>{};
}

std::string utf16be_with_bom(const std::string& utf8) { return QUtil::utf8_to_utf16(utf8); }

Bytes pdf_from_objects(const std::vector<std::string>& objects, const std::string& trailer_entries) {
  return pdf_from_objects(HandWrittenPdf{objects, trailer_entries, {}, false});
}

Bytes pdf_from_objects(const HandWrittenPdf& spec) {
  const auto generation = [&spec](size_t number) {
    const auto found = spec.generations.find(static_cast<int>(number));
    return found == spec.generations.end() ? 0 : found->second;
  };
  // An update starts from the whole previous file, so pdf.size() is at every point an offset from
  // the start of the final file.
  std::string pdf = spec.previous.empty() ? "%PDF-1.7\n" : std::string(spec.previous.begin(), spec.previous.end());
  std::string prev;
  if (!spec.previous.empty()) {
    // The last startxref belongs to the newest section. The 9 skips the keyword, and stoull passes
    // over the newline and stops after the digits. The previous bytes must contain a startxref.
    const size_t at = pdf.rfind("startxref");
    prev = " /Prev " + std::to_string(std::stoull(pdf.substr(at + 9)));
  }
  // Entries: number -> (type, offset or 0, generation).
  std::map<size_t, std::tuple<int, size_t, int>> entries;
  // Object 0 heads the free list and is listed only when the file is new, not in an update.
  if (spec.previous.empty()) entries[0] = {0, 0, 65535};
  for (size_t i = 0; i < spec.objects.size(); ++i) {
    const size_t number = i + 1;
    // The number stays out of the entries but still counts towards /Size.
    if (spec.objects[i].empty()) continue;
    if (spec.objects[i] == "free") {
      entries[number] = {0, 0, generation(number)};
      continue;
    }
    // The offset must be taken before the object's text is appended, as it has to point at the
    // object number.
    entries[number] = {1, pdf.size(), generation(number)};
    pdf += std::to_string(number) + " " + std::to_string(generation(number)) + " obj\n" + spec.objects[i] +
           "\nendobj\n";
  }
  // Five objects give /Size 6 with a table. A cross-reference stream is object 6 itself, which
  // makes it 7.
  const size_t size = spec.objects.size() + (spec.xref_stream ? 2 : 1);
  const bool own_root = spec.trailer_entries.find("/Root") != std::string::npos;
  const std::string trailer = "/Size " + std::to_string(size) +
                              (own_root ? "" : " /Root 1 " + std::to_string(generation(1)) + " R") +
                              (spec.trailer_entries.empty() ? "" : " " + spec.trailer_entries) + prev;
  const size_t xref = pdf.size();
  // Must come before the runs are built, or /Index would miss the stream's own row.
  if (spec.xref_stream) entries[size - 1] = {1, xref, 0};  // the stream lists itself
  // Consecutive runs of numbers: (first, count).
  std::vector<std::pair<size_t, size_t>> runs;
  for (const auto& [number, entry] : entries) {
    // The map is sorted, so a gap shows as soon as a number differs from the end of the last run.
    // Entries 0, 1, 2 and 5 give the runs (0, 3) and (5, 1).
    if (runs.empty() || runs.back().first + runs.back().second != number) runs.push_back({number, 0});
    ++runs.back().second;
  }
  if (spec.xref_stream) {
    // Rows of type (1 byte), offset (4) and generation (2).
    std::string rows, index;
    for (const auto& [first, count] : runs) index += std::to_string(first) + " " + std::to_string(count) + " ";
    for (const auto& [number, entry] : entries) {
      const auto& [type, offset, gen] = entry;
      rows += static_cast<char>(type);
      // High byte first: offset 0x1234 becomes 00 00 12 34. The field is four bytes wide, so the
      // file must stay below 4 GiB.
      for (int shift = 24; shift >= 0; shift -= 8) rows += static_cast<char>((offset >> shift) & 0xFF);
      rows += static_cast<char>((gen >> 8) & 0xFF);
      rows += static_cast<char>(gen & 0xFF);
    }
    pdf += std::to_string(size - 1) + " 0 obj\n<< /Type /XRef " + trailer + " /Index [" + index + "] /W [1 4 2] /Length " +
           std::to_string(rows.size()) + " >>\nstream\n" + rows + "\nendstream\nendobj\n";
  } else {
    pdf += "xref\n";
    auto entry = entries.begin();
    for (const auto& [first, count] : runs) {
      pdf += std::to_string(first) + " " + std::to_string(count) + "\n";
      // The entry iterator carries on from one run to the next, since the runs follow the map's
      // order.
      for (size_t k = 0; k < count; ++k, ++entry) {
        const auto& [type, offset, gen] = entry->second;
        char line[24];
        // Each entry must be exactly 20 bytes, with the space and newline as its two-character
        // line end. Offset 15 gives "0000000015 00000 n ", and the buffer also has room for the
        // terminating null.
        std::snprintf(line, sizeof line, "%010zu %05d %c \n", offset, gen, type == 1 ? 'n' : 'f');
        pdf += line;
      }
    }
    pdf += "trailer\n<< " + trailer + " >>\n";
  }
  pdf += "startxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return Bytes(pdf.begin(), pdf.end());
}

std::string stream_object(const std::string& entries, const std::string& data) {
  // /Length counts the data alone, without the newline before endstream, so "abc" gives 3.
  return "<< " + entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

}  // namespace ovlix::test
