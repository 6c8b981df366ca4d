// Build-time helper: runs decode_picture on one of the built-in PNG files
// and writes a C++ source that hands out the result, so that the library
// carries the encoded picture instead of encoding it in every process.
//
//   encode_picture <input.png> <output.cpp> <function name>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "appearance/picture.h"

namespace {

void write_array(std::ofstream& out, const char* name, const ovlix::Bytes& bytes) {
  out << "constexpr uint8_t " << name << "[] = {";
  for (size_t i = 0; i < bytes.size(); ++i) {
    out << (i % 16 == 0 ? "\n    " : " ") << static_cast<unsigned>(bytes[i]) << ",";
  }
  out << "\n};\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <input.png> <output.cpp> <function>\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const ovlix::Bytes file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto picture = ovlix::decode_picture(file);
  if (!picture.ok()) {
    std::fprintf(stderr, "%s: %s\n", argv[1], picture.message().c_str());
    return 1;
  }
  const std::string temporary = std::string(argv[2]) + ".tmp";
  std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
  out << "// Generated at build time by encode_picture; do not edit.\n"
         "#include \"appearance/picture.h\"\n\nnamespace ovlix {\nnamespace {\n";
  write_array(out, "kJpeg", picture->jpeg);
  if (picture->alpha) write_array(out, "kAlpha", *picture->alpha);
  out << "}  // namespace\n\nconst DecodedPicture& " << argv[3] << "() {\n"
      << "  static const DecodedPicture picture{Bytes(std::begin(kJpeg), std::end(kJpeg)), "
      << (picture->alpha ? "Bytes(std::begin(kAlpha), std::end(kAlpha))" : "std::nullopt") << ", "
      << picture->width << ", " << picture->height << "};\n  return picture;\n}\n\n}  // namespace ovlix\n";
  out.close();
  if (!out || std::rename(temporary.c_str(), argv[2]) != 0) {
    std::fprintf(stderr, "cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
