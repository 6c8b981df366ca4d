# Writes a C++ source that carries a file's bytes and returns them from a
# function of the library:
#
#   cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -DFUNCTION=<name> -P embed_file.cmake
#
# The function is declared in appearance/picture.h as `ByteView <name>()`.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
if(hex_length EQUAL 0)
  message(FATAL_ERROR "embed_file: ${INPUT} is empty")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# Sixteen bytes a line (CMake's regular expressions have no {n} repetition).
string(REPEAT "0x[0-9a-f][0-9a-f]," 16 line)
string(REGEX REPLACE "(${line})" "\\1\n    " bytes "${bytes}")
string(REGEX REPLACE "\n    $" "" bytes "${bytes}")
get_filename_component(name "${INPUT}" NAME)
file(WRITE "${OUTPUT}.tmp" "// Generated at build time from ${name}; do not edit.
#include \"appearance/picture.h\"

namespace ovlix {
namespace {
constexpr uint8_t kData[] = {
    ${bytes}
};
}  // namespace

ByteView ${FUNCTION}() { return ByteView(kData, sizeof kData); }

}  // namespace ovlix
")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
