/*
 * Checks how guarded() turns a body's result into a status and an output buffer. run() makes the
 * call and copies what arrives, and the tests compare that for exceptions, errors and results;
 * empty output and text arguments are checked directly.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "cabi/call_frame.h"

namespace ovlix::cabi {
namespace {

struct Delivered {
  int32_t status;
  std::string text;
  size_t length;
};

template <typename Body>
Delivered run(Body&& body) {
  uint8_t* out = nullptr;
  // Starts nonzero so that a length guarded() failed to set would show.
  size_t out_len = 12345;
  const int32_t status = guarded(&out, &out_len, body);
  Delivered d{status, std::string(reinterpret_cast<const char*>(out), out_len), out_len};
  // Freed after the copy, and only when non-empty: an empty result points at a shared placeholder,
  // not at an allocation.
  if (out_len != 0) std::free(out);
  return d;
}

TEST(CallFrame, UnexpectedFailuresBecomeInternalError) {
  const auto throws_runtime = []() -> Result<OutBuffer> { throw std::runtime_error("detail"); };
  const auto throws_alloc = []() -> Result<OutBuffer> { throw std::bad_alloc(); };
  // An int is no std::exception, so only a catch-all stops it.
  const auto throws_int = []() -> Result<OutBuffer> { throw 42; };
  for (const Delivered& d : {run(throws_runtime), run(throws_alloc), run(throws_int)}) {
    EXPECT_EQ(d.status, kInternal);
    EXPECT_EQ(d.length, 14u);
    EXPECT_EQ(d.text, "internal error");
  }
}

TEST(CallFrame, ResultsAndMessages) {
  const Delivered ok = run([]() -> Result<OutBuffer> { return OutBuffer::copy_of(as_bytes("abc")); });
  EXPECT_EQ(ok.status, kOk);
  EXPECT_EQ(ok.text, "abc");
  const Delivered error = run([]() -> Result<OutBuffer> { return make_error("no /ByteRange"); });
  EXPECT_EQ(error.status, kError);
  EXPECT_EQ(error.text, "no /ByteRange");

  uint8_t* out = nullptr;
  size_t out_len = 7;
  EXPECT_EQ(guarded(&out, &out_len, []() -> Result<OutBuffer> { return OutBuffer(); }), kOk);
  EXPECT_EQ(out, empty_buffer_placeholder());
  EXPECT_EQ(out_len, 0u);
}

TEST(CallFrame, TextArguments) {
  EXPECT_EQ(*input_text(nullptr), "");
  EXPECT_EQ(*input_text("h\xC3\xA9"), "h\xC3\xA9");
  // A lone lead byte fails, whereas null above reads as empty text.
  EXPECT_EQ(input_text("\xC3").message(), "utf-8: incomplete utf-8 byte sequence from index 0");
}

}  // namespace
}  // namespace ovlix::cabi
