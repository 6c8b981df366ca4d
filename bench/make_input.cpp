// make_input: writes a plain PDF for the benchmarks, straight to a file
// without any PDF library, so that inputs of any size cost one pass of
// writing.
//
//   make_input OUT.pdf [--pages N] [--bytes B] [--field none|invisible|visible]
//              [--padding images|content]
//
// Every page carries a line of text. --bytes pads the file to about B bytes
// with uncompressed RGB images of pseudo-random pixels (at most 8 MiB each,
// one per page; pages are added when there are more images than pages), or
// with --padding content, with uncompressed content streams of the same
// sizes (lines of text drawing pseudo-random letters) and no images.
// --field adds an empty, unsigned signature field on page 1, for signers
// that only sign existing fields: with an empty rectangle (invisible) or at
// [300 55 575 175] (visible).
#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint64_t kImageSide = 1672;  // 1672 * 1672 * 3 bytes is just under 8 MiB

enum class Field { kNone, kInvisible, kVisible };
enum class Padding { kImages, kContent };

struct Settings {
  std::string out;
  uint64_t pages = 1;
  uint64_t bytes = 0;
  Field field = Field::kNone;
  Padding padding = Padding::kImages;
};

[[noreturn]] void usage() {
  std::fprintf(stderr,
               "usage: make_input OUT.pdf [--pages N] [--bytes B] [--field none|invisible|visible]\n"
               "                  [--padding images|content]\n");
  std::exit(2);
}

Settings read_settings(int argc, char** argv) {
  Settings settings;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) usage();
      return argv[++i];
    };
    if (arg == "--pages") {
      settings.pages = std::strtoull(next().c_str(), nullptr, 10);
    } else if (arg == "--bytes") {
      settings.bytes = std::strtoull(next().c_str(), nullptr, 10);
    } else if (arg == "--field") {
      const std::string kind = next();
      if (kind == "none") settings.field = Field::kNone;
      else if (kind == "invisible") settings.field = Field::kInvisible;
      else if (kind == "visible") settings.field = Field::kVisible;
      else usage();
    } else if (arg == "--padding") {
      const std::string kind = next();
      if (kind == "images") settings.padding = Padding::kImages;
      else if (kind == "content") settings.padding = Padding::kContent;
      else usage();
    } else if (settings.out.empty() && arg[0] != '-') {
      settings.out = arg;
    } else {
      usage();
    }
  }
  if (settings.out.empty() || settings.pages == 0) usage();
  return settings;
}

// Writes objects in order and remembers where each one starts.
class Writer {
 public:
  explicit Writer(const std::string& path) : file_(std::fopen(path.c_str(), "wb")) {
    if (file_ == nullptr) {
      std::perror(path.c_str());
      std::exit(1);
    }
    std::setvbuf(file_, nullptr, _IOFBF, 1 << 20);
    text("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");
  }

  void text(const std::string& s) { raw(s.data(), s.size()); }
  void raw(const void* data, size_t size) {
    if (std::fwrite(data, 1, size, file_) != size) {
      std::perror("write");
      std::exit(1);
    }
    offset_ += size;
  }

  // Starts object `number`; objects must be written in increasing order.
  void begin(uint64_t number) {
    if (offsets_.size() <= number) offsets_.resize(number + 1, 0);
    offsets_[number] = offset_;
    text(std::to_string(number) + " 0 obj\n");
  }
  void end() { text("\nendobj\n"); }

  void object(uint64_t number, const std::string& body) {
    begin(number);
    text(body);
    end();
  }

  void finish(uint64_t root) {
    const uint64_t xref = offset_;
    const uint64_t size = offsets_.size();
    text("xref\n0 " + std::to_string(size) + "\n0000000000 65535 f \n");
    char line[24];
    for (uint64_t i = 1; i < size; ++i) {
      std::snprintf(line, sizeof line, "%010" PRIu64 " 00000 n \n", offsets_[i]);
      raw(line, 20);
    }
    text("trailer\n<< /Size " + std::to_string(size) + " /Root " + std::to_string(root) +
         " 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n");
    if (std::fclose(file_) != 0) {
      std::perror("close");
      std::exit(1);
    }
  }

 private:
  std::FILE* file_;
  uint64_t offset_ = 0;
  std::vector<uint64_t> offsets_;
};

// xorshift64: fast, incompressible enough that no signer can shrink it.
void fill_pseudo_random(std::vector<unsigned char>& buffer, uint64_t& state) {
  for (size_t i = 0; i + 8 <= buffer.size(); i += 8) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    std::memcpy(&buffer[i], &state, 8);
  }
}

// Text lines of pseudo-random letters, `length` bytes in all.
void fill_content_lines(std::vector<unsigned char>& buffer, uint64_t length, uint64_t& state) {
  static constexpr char kHead[] = "BT /F1 1 Tf 72 72 Td (";
  static constexpr char kTail[] = ") Tj ET\n";
  constexpr size_t kLetters = 64;
  constexpr size_t kLine = sizeof(kHead) - 1 + kLetters + sizeof(kTail) - 1;
  buffer.resize(length);
  size_t at = 0;
  for (; at + kLine <= length; at += kLine) {
    std::memcpy(&buffer[at], kHead, sizeof(kHead) - 1);
    unsigned char* letters = &buffer[at + sizeof(kHead) - 1];
    for (size_t i = 0; i < kLetters; ++i) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      letters[i] = static_cast<unsigned char>('a' + state % 26);
    }
    std::memcpy(letters + kLetters, kTail, sizeof(kTail) - 1);
  }
  std::memset(&buffer[at], '\n', length - at);
}

std::string ref(uint64_t number) { return std::to_string(number) + " 0 R"; }

}  // namespace

int main(int argc, char** argv) {
  const Settings settings = read_settings(argc, argv);

  // Image sizes: whole images of kImageSide rows, then one for the rest.
  std::vector<uint64_t> image_rows;  // rows of kImageSide pixels
  for (uint64_t left = settings.bytes; left > kImageSide * 3;) {
    const uint64_t rows = std::min<uint64_t>(kImageSide, left / (kImageSide * 3));
    image_rows.push_back(rows);
    left -= std::min(left, rows * kImageSide * 3 + 200);
  }
  const uint64_t pages = std::max<uint64_t>(settings.pages, image_rows.size());

  // Object numbers: 1 catalog, 2 page tree, 3 font, 4 field (optional),
  // then per page: page, content, and its image when it has one.
  constexpr uint64_t kCatalog = 1, kPages = 2, kFont = 3, kField = 4;
  const uint64_t first_page = 5;
  auto page_number = [&](uint64_t i) { return first_page + 3 * i; };

  Writer out(settings.out);
  const bool has_field = settings.field != Field::kNone;
  out.object(kCatalog, has_field ? "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> >>"
                                 : "<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (uint64_t i = 0; i < pages; ++i) kids += ref(page_number(i)) + " ";
  out.object(kPages, "<< /Type /Pages /Count " + std::to_string(pages) + " /Kids [" + kids + "] >>");
  out.object(kFont, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  if (has_field) {
    const std::string rect = settings.field == Field::kVisible ? "[300 55 575 175]" : "[0 0 0 0]";
    out.object(kField, "<< /FT /Sig /T (Signature1) /Type /Annot /Subtype /Widget /F 4 /Rect " + rect +
                           " /P " + ref(page_number(0)) + " >>");
  } else {
    out.object(kField, "null");
  }

  std::vector<unsigned char> pixels;
  uint64_t state = 0x9E3779B97F4A7C15ull;
  for (uint64_t i = 0; i < pages; ++i) {
    const uint64_t page = page_number(i);
    const bool padded = i < image_rows.size();
    const bool has_image = padded && settings.padding == Padding::kImages;
    std::string resources = "/Font << /F1 3 0 R >>";
    if (has_image) resources += " /XObject << /Im1 " + ref(page + 2) + " >>";
    std::string body = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << " +
                       resources + " >> /Contents " + ref(page + 1);
    if (i == 0 && has_field) body += " /Annots [4 0 R]";
    out.object(page, body + " >>");

    std::string content = "BT /F1 24 Tf 72 700 Td (Benchmark page " + std::to_string(i + 1) + ") Tj ET\n";
    if (has_image) content += "q 468 0 0 468 72 150 cm /Im1 Do Q\n";
    if (padded && !has_image) {
      fill_content_lines(pixels, image_rows[i] * kImageSide * 3, state);
      out.begin(page + 1);
      out.text("<< /Length " + std::to_string(content.size() + pixels.size()) + " >>\nstream\n" + content);
      out.raw(pixels.data(), pixels.size());
      out.text("\nendstream");
      out.end();
    } else {
      out.object(page + 1, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                               "\nendstream");
    }

    if (has_image) {
      const uint64_t rows = image_rows[i];
      const uint64_t length = rows * kImageSide * 3;
      out.begin(page + 2);
      out.text("<< /Type /XObject /Subtype /Image /Width " + std::to_string(kImageSide) + " /Height " +
               std::to_string(rows) + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Length " +
               std::to_string(length) + " >>\nstream\n");
      pixels.resize(length);
      fill_pseudo_random(pixels, state);
      out.raw(pixels.data(), pixels.size());
      out.text("\nendstream");
      out.end();
    } else {
      // Keeps object numbers regular: every page owns three numbers.
      out.object(page + 2, "null");
    }
  }
  out.finish(kCatalog);
  return 0;
}
