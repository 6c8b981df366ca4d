/*
 * Writes the faces gathered for the appearance text as Type0 fonts, each cut down to the glyphs
 * that were shown. It has to run after the last text is shown, because the recorded glyphs decide
 * what goes into the subset, the widths and the text mapping. For each face the streams and inner
 * dictionaries are added first, since the outer ones need their references, and the Type0
 * dictionary then fills the reference the caller handed in. If subsetting fails, the whole font
 * program is embedded instead.
 */
#include "appearance/font_embedding.h"

#include <hb-subset.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace ovlix {
namespace {

using pdf::Dict;
using pdf::ObjRef;
using pdf::name;

struct Subset {
  Bytes program;
  Bytes cff;  // its bare CFF table, for CFF outlines
  std::map<uint32_t, uint32_t> new_glyph;  // original glyph -> subset glyph
};

// The face's program cut down to `glyphs` (and glyph 0). Tables a PDF
// renderer does not read are dropped. Nothing when HarfBuzz cannot subset.
std::optional<Subset> subset_face(const FontFace& face, const std::map<uint32_t, std::u32string>& glyphs,
                                  bool retain_glyph_ids) {
  hb_subset_input_t* input = hb_subset_input_create_or_fail();
  if (input == nullptr) return std::nullopt;
  hb_set_t* glyph_set = hb_subset_input_glyph_set(input);
  hb_set_add(glyph_set, 0);
  for (const auto& [glyph, text] : glyphs) hb_set_add(glyph_set, glyph);
  unsigned flags = HB_SUBSET_FLAGS_NO_HINTING | HB_SUBSET_FLAGS_DESUBROUTINIZE;
  // With the ids retained, a glyph keeps its number in the subset, so codes already written into
  // the content stream still reach it.
  if (retain_glyph_ids) flags |= HB_SUBSET_FLAGS_RETAIN_GIDS;
  hb_subset_input_set_flags(input, flags);
  hb_set_t* dropped = hb_subset_input_set(input, HB_SUBSET_SETS_DROP_TABLE_TAG);
  // These tables serve mainly layout, which is finished: the content stream already holds the
  // chosen glyphs and their positions.
  for (hb_tag_t tag : {HB_TAG('G', 'S', 'U', 'B'), HB_TAG('G', 'P', 'O', 'S'), HB_TAG('G', 'D', 'E', 'F'),
                       HB_TAG('k', 'e', 'r', 'n'), HB_TAG('B', 'A', 'S', 'E'), HB_TAG('J', 'S', 'T', 'F'),
                       HB_TAG('m', 'o', 'r', 'x'), HB_TAG('V', 'O', 'R', 'G'), HB_TAG('D', 'S', 'I', 'G')}) {
    hb_set_add(dropped, tag);
  }
  std::optional<Subset> result;
  // Planning and execution are separate steps because the map from old to new glyph ids is read
  // from the plan, which must live until that map is copied.
  hb_subset_plan_t* plan = hb_subset_plan_create_or_fail(face.hb_face(), input);
  if (plan != nullptr) {
    hb_face_t* made = hb_subset_plan_execute_or_fail(plan);
    if (made != nullptr) {
      hb_blob_t* blob = hb_face_reference_blob(made);
      unsigned length = 0;
      const char* data = hb_blob_get_data(blob, &length);
      Subset subset;
      // The bytes belong to the blob, so they are copied before it is destroyed.
      subset.program.assign(data, data + length);
      hb_blob_t* cff = hb_face_reference_table(made, HB_TAG('C', 'F', 'F', ' '));
      unsigned cff_length = 0;
      const char* cff_data = hb_blob_get_data(cff, &cff_length);
      // A font with TrueType outlines has no such table; HarfBuzz then returns an empty blob and
      // the field stays empty.
      if (cff_length > 0) subset.cff.assign(cff_data, cff_data + cff_length);
      hb_blob_destroy(cff);
      const hb_map_t* mapping = hb_subset_plan_old_to_new_glyph_mapping(plan);
      for (const auto& [glyph, text] : glyphs) {
        const hb_codepoint_t mapped = hb_map_get(mapping, glyph);
        if (mapped != HB_MAP_VALUE_INVALID) subset.new_glyph[glyph] = mapped;
      }
      result = std::move(subset);
      hb_blob_destroy(blob);
      hb_face_destroy(made);
    }
    hb_subset_plan_destroy(plan);
  }
  hb_subset_input_destroy(input);
  return result;
}

Bytes deflate(const Bytes& data) {
  // Room for the worst case; compress2 then sets the size to the bytes really written, and the
  // buffer is cut to it.
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  Bytes out(size);
  compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 9);
  out.resize(size);
  return out;
}

ObjRef add_flate_stream(pdf::ObjectTable& objects, const Bytes& data, Dict dict) {
  pdf::Stream stream;
  dict.set("Filter", name("FlateDecode"));
  stream.dict = std::move(dict);
  stream.data = deflate(data);
  return objects.add(std::move(stream));
}

// Six capital letters that name the subset, derived from what it holds.
std::string subset_tag(const std::string& font_name, const std::map<uint32_t, std::u32string>& glyphs) {
  uint64_t hash = 1469598103934665603ull;
  // The multiplication is meant to wrap at 64 bits. Only the name and the glyph ids are mixed in,
  // so the same subset gets the same tag on each run.
  auto mix = [&hash](uint64_t value) { hash = (hash ^ value) * 1099511628211ull; };
  for (char c : font_name) mix(static_cast<uint8_t>(c));
  for (const auto& [glyph, text] : glyphs) mix(glyph);
  std::string tag;
  // Takes base-26 digits from the low end: a hash of 27 would give BBAAAA.
  for (int i = 0; i < 6; ++i) {
    tag += static_cast<char>('A' + hash % 26);
    hash /= 26;
  }
  return tag;
}

std::string hex_code(uint32_t code) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%04X", code & 0xFFFF);
  return buffer;
}

// Characters beyond U+FFFF become a surrogate pair, as hex_code holds only sixteen bits. For
// U+1F600 the rest is F600, which gives D83D and DE00.
std::string utf16_hex(const std::u32string& text) {
  std::string out;
  for (char32_t c : text) {
    if (c >= 0x10000) {
      const char32_t v = c - 0x10000;
      out += hex_code(0xD800 + (v >> 10)) + hex_code(0xDC00 + (v & 0x3FF));
    } else {
      out += hex_code(c);
    }
  }
  return out;
}

Bytes to_unicode_cmap(const std::map<uint32_t, std::u32string>& code_text) {
  std::string body;
  std::vector<std::string> entries;
  for (const auto& [code, text] : code_text) {
    // Glyphs with an empty text, such as the later glyphs of a cluster, get no entry, so extracted
    // text does not repeat.
    if (!text.empty()) entries.push_back("<" + hex_code(code) + "> <" + utf16_hex(text) + ">\n");
  }
  // A bfchar block may hold at most 100 entries: 250 are written as blocks of 100, 100 and 50.
  // Without entries no block is written.
  for (size_t i = 0; i < entries.size(); i += 100) {
    const size_t count = std::min<size_t>(100, entries.size() - i);
    body += std::to_string(count) + " beginbfchar\n";
    for (size_t k = i; k < i + count; ++k) body += entries[k];
    body += "endbfchar\n";
  }
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n" +
      body + "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  return Bytes(cmap.begin(), cmap.end());
}

pdf::Array bbox_array(const FontMetrics& m) {
  return pdf::Array{m.bbox[0], m.bbox[1], m.bbox[2], m.bbox[3]};
}

// Each CID with its width: [c [w] c [w] ...].
pdf::Array widths(const FontFace& face, const std::map<uint32_t, uint32_t>& code_glyph) {
  pdf::Array w;
  // Widths come from the original face, so the original glyph id is used even where the subset
  // renumbers it. A glyph 600.4 wide with code 5 is written as 5 [600].
  for (const auto& [code, glyph] : code_glyph) {
    w.emplace_back(static_cast<int64_t>(code));
    w.emplace_back(pdf::Array{static_cast<int64_t>(std::lround(face.advance_milli(glyph)))});
  }
  return w;
}

// /CIDToGIDMap: two bytes per CID (the original glyph id) giving its glyph
// in the subset.
Bytes cid_to_gid_map(const std::map<uint32_t, uint32_t>& new_glyph) {
  const uint32_t highest = new_glyph.empty() ? 0 : new_glyph.rbegin()->first;
  // Sized to the highest glyph id in use: 7 gives 16 bytes. Ids in between that are not in the
  // subset stay zero and so point to glyph 0. The high byte comes first.
  Bytes map(2 * (static_cast<size_t>(highest) + 1), 0);
  for (const auto& [old_glyph, glyph] : new_glyph) {
    map[2 * old_glyph] = static_cast<uint8_t>(glyph >> 8);
    map[2 * old_glyph + 1] = static_cast<uint8_t>(glyph & 0xFF);
  }
  return map;
}

// /CIDSet: one bit per CID from 0, the highest bit of the first byte first,
// set for CID 0 and each CID the font holds.
Bytes cid_set(const std::map<uint32_t, uint32_t>& code_glyph) {
  const uint32_t highest = code_glyph.empty() ? 0 : code_glyph.rbegin()->first;
  Bytes bits(highest / 8 + 1, 0);
  bits[0] = 0x80;
  // CID 10 lands in byte 1 as 0x80 shifted right by 2, which is 0x20.
  for (const auto& [code, glyph] : code_glyph) bits[code / 8] |= static_cast<uint8_t>(0x80 >> (code % 8));
  return bits;
}

// Builds the font from the inside out: descriptor and program, descendant font, text mapping, then
// the Type0 dictionary at `ref`.
void write_face(pdf::ObjectTable& objects, const EmbeddedFonts& fonts, size_t i, ObjRef ref, bool with_cid_set) {
  const FontFace& face = fonts.face(i);
  const auto& used = fonts.used_glyphs(i);
  // A CFF program that is not CID-keyed is addressed by glyph id, so its
  // subset keeps the ids.
  const bool cff = face.has_cff();
  // The other kinds may be renumbered: TrueType glyphs are found again through CIDToGIDMap,
  // CID-keyed ones through the charset of the CFF table.
  const auto subset = subset_face(face, used, cff && !face.cid_keyed());

  // Both maps are keyed by the code in the content stream, which differs from the glyph id when
  // the face supplies a CID.
  std::map<uint32_t, uint32_t> code_glyph;
  std::map<uint32_t, std::u32string> code_text;
  for (const auto& [glyph, text] : used) {
    const uint32_t code = fonts.code_of(i, glyph);
    code_glyph[code] = glyph;
    code_text[code] = text;
  }
  // The same tagged name has to appear as FontName in the descriptor and as BaseFont in both font
  // dictionaries.
  const std::string base_name = subset_tag(face.postscript_name(), used) + "+" + face.postscript_name();
  const FontMetrics m = face.metrics();

  Dict descriptor{{"Type", name("FontDescriptor")},
                  {"FontName", name(base_name)},
                  {"Flags", 4},
                  {"FontBBox", bbox_array(m)},
                  {"ItalicAngle", 0},
                  {"Ascent", m.ascent},
                  {"Descent", m.descent},
                  {"CapHeight", m.cap_height},
                  {"StemV", 80}};
  if (with_cid_set) descriptor.set("CIDSet", add_flate_stream(objects, cid_set(code_glyph), Dict{}));
  Dict descendant{{"Type", name("Font")},
                  {"Subtype", name(cff ? "CIDFontType0" : "CIDFontType2")},
                  {"BaseFont", name(base_name)},
                  {"CIDSystemInfo", Dict{{"Registry", pdf::String{"Adobe"}},
                                         {"Ordering", pdf::String{"Identity"}},
                                         {"Supplement", 0}}}};
  // Without a subset the original file is used, and its glyph ids are unchanged, which is why
  // CIDToGIDMap can then be Identity.
  const Bytes& program = subset ? subset->program : *face.bytes();
  if (cff && face.cid_keyed() && subset && !subset->cff.empty()) {
    // The bare CID-keyed CFF: renderers map CIDs through its charset, which
    // FreeType (and so poppler) does not do inside an OpenType wrapper.
    descriptor.set("FontFile3", add_flate_stream(objects, subset->cff, Dict{{"Subtype", name("CIDFontType0C")}}));
  } else if (cff) {
    // Takes CFF faces that are not CID-keyed, and CID-keyed ones for which no bare table could be
    // made.
    descriptor.set("FontFile3", add_flate_stream(objects, program, Dict{{"Subtype", name("OpenType")}}));
  } else {
    // Length1 is the size before compression, so it is taken from the program and not from the
    // finished stream.
    descriptor.set("FontFile2", add_flate_stream(objects, program,
                                                 Dict{{"Length1", static_cast<int64_t>(program.size())}}));
  }
  descendant.set("FontDescriptor", objects.add(pdf::Value(std::move(descriptor))));
  // Applies only to CIDs missing from W; each code that was shown has its own width there.
  descendant.set("DW", 1000);
  descendant.set("W", widths(face, code_glyph));
  // CIDToGIDMap belongs to CIDFontType2 alone; CFF programs do their own mapping.
  if (!cff) {
    if (subset) {
      descendant.set("CIDToGIDMap", add_flate_stream(objects, cid_to_gid_map(subset->new_glyph), Dict{}));
    } else {
      descendant.set("CIDToGIDMap", name("Identity"));
    }
  }
  const ObjRef descendant_ref = objects.add(pdf::Value(std::move(descendant)));
  const ObjRef to_unicode = add_flate_stream(objects, to_unicode_cmap(code_text), Dict{});
  objects.put(ref, pdf::Value(Dict{{"Type", name("Font")},
                                   {"Subtype", name("Type0")},
                                   {"BaseFont", name(base_name)},
                                   {"Encoding", name("Identity-H")},
                                   {"DescendantFonts", pdf::Array{descendant_ref}},
                                   {"ToUnicode", to_unicode}}));
}

}  // namespace

// Entry i of `refs` belongs to face i, and faces beyond the end of `refs` are not written. With
// `pdfa_part` 0 a face that showed nothing is skipped and its reference gets no object; with any
// other value it is written too, holding little more than glyph 0 if subsetting works. Only part 1
// adds the CIDSet.
void write_embedded_fonts(pdf::ObjectTable& objects, const EmbeddedFonts& fonts,
                          const std::vector<ObjRef>& refs, int pdfa_part) {
  for (size_t i = 0; i < fonts.face_count() && i < refs.size(); ++i) {
    if (fonts.used_glyphs(i).empty() && pdfa_part == 0) continue;
    write_face(objects, fonts, i, refs[i], pdfa_part == 1);
  }
}

}  // namespace ovlix
