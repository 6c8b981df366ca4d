#include "pdf/save_update.h"

#include <cstdio>

#include "pdf/object_model_errors.h"


namespace ovlix::pdf {
namespace {

void append(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

// Writes one object; the offsets of marked placeholders in it (relative to
// `out`) go to `slots`.
void write_object(Bytes& out, ObjRef ref, const ObjectBody& body, SlotOffsets* slots = nullptr) {
  std::string text = std::to_string(ref.number) + " " + std::to_string(ref.generation) + " obj\n";
  if (const auto* value = std::get_if<Value>(&body)) {
    SlotOffsets local;
    serialize(*value, text, &local);
    if (slots != nullptr && local.byte_range_first != npos && local.contents_first != npos) {
      const size_t at = out.size();
      *slots = SlotOffsets{at + local.byte_range_first, at + local.byte_range_last,
                           at + local.contents_first, at + local.contents_last};
    }
    text += "\nendobj\n";
    append(out, text);
    return;
  }
  const Stream& stream = std::get<Stream>(body);
  Dict dict = stream.dict;
  const ByteView content = stream.content();
  dict.set("Length", static_cast<int64_t>(content.size()));
  serialize(Value(std::move(dict)), text);
  text += "\nstream\n";
  append(out, text);
  out.insert(out.end(), content.begin(), content.end());
  append(out, "\nendstream\nendobj\n");
}

// One entry of the update's cross-reference section. An object keeps its
// own generation there: an input object of generation 9 rewritten as
// "N 9 obj" is found only through an entry saying 9.
struct XrefEntry {
  uint64_t offset;
  uint16_t generation;
};

// Consecutive runs of object numbers: (first number, entries of the run).
std::vector<std::pair<uint32_t, std::vector<XrefEntry>>> subsections(
    const std::map<ObjRef, uint64_t>& offsets) {
  std::vector<std::pair<uint32_t, std::vector<XrefEntry>>> runs;
  for (const auto& [ref, offset] : offsets) {
    if (runs.empty() || runs.back().first + runs.back().second.size() != ref.number) {
      runs.push_back({ref.number, {}});
    }
    runs.back().second.push_back({offset, ref.generation});
  }
  return runs;
}

// Trailer entries carried over from the input: /Root, /Info (unless the
// update sets its own), /ID, and /Encrypt of an encrypted input (the trailer
// is never encrypted).
void copy_trailer_entries(DocumentUpdate& update, Dict& trailer) {
  QPDFObjectHandle input = update.document().trailer();
  for (const char* key : {"/Root", "/Info", "/ID", "/Encrypt"}) {
    if (std::string_view(key) == "/Info" && update.trailer_info()) {
      trailer.set("Info", *update.trailer_info());
      continue;
    }
    if (input.hasKey(key)) trailer.set(key + 1, raw_value(input.getKey(key)));
  }
  if (update.trailer_info() && !trailer.has("Info")) trailer.set("Info", *update.trailer_info());
}

int64_t trailer_size(DocumentUpdate& update, uint32_t next_number) {
  int64_t size = next_number;
  QPDFObjectHandle input_size = update.document().trailer().getKey("/Size");
  if (input_size.isInteger()) size = std::max<int64_t>(size, input_size.getIntValue());
  return size;
}

// `base` is the file offset at which `out` starts.
void write_classic_xref(Bytes& out, uint64_t base, DocumentUpdate& update,
                        const std::map<ObjRef, uint64_t>& offsets) {
  const uint64_t xref_offset = base + out.size();
  std::string text = "xref\n";
  char line[32];
  for (const auto& [first, run] : subsections(offsets)) {
    text += std::to_string(first) + " " + std::to_string(run.size()) + "\n";
    for (const XrefEntry& entry : run) {
      std::snprintf(line, sizeof line, "%010llu %05u n \n", static_cast<unsigned long long>(entry.offset),
                    static_cast<unsigned>(entry.generation));
      text += line;
    }
  }
  Dict trailer;
  trailer.set("Size", trailer_size(update, update.objects().next_number()));
  copy_trailer_entries(update, trailer);
  trailer.set("Prev", static_cast<int64_t>(update.document().last_xref_offset()));
  text += "trailer\n";
  serialize(Value(std::move(trailer)), text);
  text += "\nstartxref\n" + std::to_string(xref_offset) + "\n%%EOF\n";
  append(out, text);
}

void write_xref_stream(Bytes& out, uint64_t base, DocumentUpdate& update,
                       std::map<ObjRef, uint64_t> offsets) {
  const uint64_t xref_offset = base + out.size();
  const ObjRef self{update.objects().next_number(), 0};
  offsets[self] = xref_offset;

  // Field widths: type (1 byte), offset (wide enough for the file), gen.
  int offset_width = 1;
  while (offset_width < 8 && (xref_offset >> (8 * offset_width)) != 0) ++offset_width;
  Stream stream;
  Array index, widths{1, offset_width, 2};
  for (const auto& [first, run] : subsections(offsets)) {
    index.push_back(static_cast<int64_t>(first));
    index.push_back(static_cast<int64_t>(run.size()));
    for (const XrefEntry& entry : run) {
      stream.data.push_back(1);
      for (int i = offset_width - 1; i >= 0; --i) {
        stream.data.push_back(static_cast<uint8_t>(entry.offset >> (8 * i)));
      }
      stream.data.push_back(static_cast<uint8_t>(entry.generation >> 8));
      stream.data.push_back(static_cast<uint8_t>(entry.generation));
    }
  }
  stream.dict.set("Type", name("XRef"));
  stream.dict.set("Size", trailer_size(update, self.number + 1));
  stream.dict.set("Index", std::move(index));
  stream.dict.set("W", std::move(widths));
  copy_trailer_entries(update, stream.dict);
  stream.dict.set("Prev", static_cast<int64_t>(update.document().last_xref_offset()));
  write_object(out, self, stream);
  append(out, "startxref\n" + std::to_string(xref_offset) + "\n%%EOF\n");
}

// The header line an update repeats: a version-1 header is turned into a
// comment of the same length ("%" and seven spaces), so that readers do not
// take the update for the start of a file. Only this line is touched.
void write_update_header(Bytes& out, const std::string& version) {
  std::string header = "%PDF-" + version;
  if (header.starts_with("%PDF-1.")) {
    const size_t width = std::min<size_t>(8, header.size());
    header.replace(0, width, "%" + std::string(width - 1, ' '));
  }
  append(out, header + "\n");
}

// Writes the update; the placeholders of a signature dictionary in it are
// reported through `placeholder` when given.
Result<SplitFile> save(DocumentUpdate& update, SignaturePlaceholder* placeholder) {
  OVLIX_TRY(pdf::object_model_call([&] { return update.include_made_pages(); }));
  LoadedDocument& document = update.document();
  SplitFile file;
  Bytes& out = file.tail;
  size_t estimate = 4096;
  for (const auto& [ref, body] : update.objects().objects()) {
    if (const auto* stream = std::get_if<Stream>(&body)) estimate += stream->content().size();
  }
  // A repaired document's bytes die with it, so they go into the tail;
  // otherwise they are the caller's and stay where they are.
  if (document.repaired()) {
    out.reserve(document.bytes().size() + estimate);
    out.assign(document.bytes().begin(), document.bytes().end());
  } else {
    file.head = document.bytes();
    out.reserve(estimate);
  }
  const uint64_t base = file.head.size();
  if (file.size() == 0 || (out.empty() ? file.head.back() : out.back()) != '\n') out.push_back('\n');
  write_update_header(out, document.version());

  std::map<ObjRef, uint64_t> offsets;
  bool placed = false;
  const UpdateEncryption* encryption = document.encryption();
  for (const auto& [ref, body] : update.objects().objects()) {
    offsets[ref] = base + out.size();
    SlotOffsets slots;
    if (encryption != nullptr) {
      auto sealed = encryption->seal(ref, body);
      if (!sealed.ok()) return with_prefix("save_to", sealed.message());
      write_object(out, ref, *sealed, placeholder != nullptr ? &slots : nullptr);
    } else {
      write_object(out, ref, body, placeholder != nullptr ? &slots : nullptr);
    }
    if (slots.byte_range_first != npos) {
      if (placed) return make_error("internal: an update holds one signature dictionary at most");
      *placeholder = SignaturePlaceholder{ref, base + slots.byte_range_first, base + slots.byte_range_last,
                                          base + slots.contents_first, base + slots.contents_last};
      placed = true;
    }
  }
  if (placeholder != nullptr && !placed) return make_error("internal: the update holds no signature dictionary");
  if (document.last_xref_kind() == XrefKind::kStream) {
    write_xref_stream(out, base, update, std::move(offsets));
  } else {
    write_classic_xref(out, base, update, offsets);
  }
  return file;
}

}  // namespace

Result<SplitFile> save_update(DocumentUpdate& update) { return save(update, nullptr); }

Result<SignatureUpdate> save_signature_update(DocumentUpdate& update) {
  SignatureUpdate saved;
  OVLIX_TRY_ASSIGN(saved.file, save(update, &saved.placeholder));
  return saved;
}

}  // namespace ovlix::pdf
