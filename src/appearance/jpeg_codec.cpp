// JPEG decoding and encoding with libjpeg(-turbo).
//
// libjpeg's default error handler prints and calls exit(); ours formats the
// library's message and jumps back to the setjmp of the function that runs
// the codec. Those functions keep only trivially destructible objects in
// their frames (the buffers with destructors belong to their callers), and
// no exception crosses libjpeg's frames.
#include <csetjmp>
#include <cstddef>
#include <cstdio>  // before jpeglib.h, which uses FILE and size_t
#include <new>

// clang-format off
#include <jpeglib.h>
#include <jerror.h>  // needs jpeglib.h first
// clang-format on

#include "appearance/picture_codec.h"

namespace ovlix {
namespace {

// More scans than any sensible progressive file has; a hostile file could
// otherwise make decoding take minutes.
constexpr int kMaxScans = 500;

struct JpegErrors {
  jpeg_error_mgr mgr;  // first: libjpeg hands back a pointer to it
  jmp_buf jump;
  bool too_large;  // failed because of the picture's size
  char message[JMSG_LENGTH_MAX];
};

JpegErrors& errors_of(j_common_ptr cinfo) { return *reinterpret_cast<JpegErrors*>(cinfo->err); }

[[noreturn]] void on_error(j_common_ptr cinfo) {
  JpegErrors& errors = errors_of(cinfo);
  (*cinfo->err->format_message)(cinfo, errors.message);
  std::longjmp(errors.jump, 1);
}

// Warnings mark damage the library works around. A file cut short is one of
// them (the rest of the picture is filled with grey); take that as the
// failure it is, let the others pass, and print nothing.
void on_message(j_common_ptr cinfo, int level) {
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) on_error(cinfo);
}

void no_output(j_common_ptr) {}

void on_progress(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number <= kMaxScans) return;
  JpegErrors& errors = errors_of(cinfo);
  std::snprintf(errors.message, sizeof errors.message, "JPEG file has more than %d scans",
                kMaxScans);
  std::longjmp(errors.jump, 1);
}

void init_errors(JpegErrors& errors) {
  jpeg_std_error(&errors.mgr);
  errors.mgr.error_exit = on_error;
  errors.mgr.emit_message = on_message;
  errors.mgr.output_message = no_output;
  errors.too_large = false;
  errors.message[0] = '\0';
}

// Grows a buffer without letting an exception out; false when memory runs out.
bool resize(Bytes& bytes, size_t size) noexcept {
  try {
    bytes.resize(size);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool read_jpeg(ByteView file, JpegErrors& errors, RgbaImage& image) {
  jpeg_decompress_struct cinfo;
  jpeg_progress_mgr progress{};
  progress.progress_monitor = on_progress;
  cinfo.err = &errors.mgr;
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  cinfo.progress = &progress;
  jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&cinfo, TRUE);

  image.width = cinfo.image_width;
  image.height = cinfo.image_height;
  if (!picture_size_allowed(image.width, image.height)) {
    errors.too_large = true;
    std::longjmp(errors.jump, 1);
  }
  switch (cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
    case JCS_RGB:
    case JCS_YCbCr:
      break;
    case JCS_CMYK:
    case JCS_YCCK:
      std::snprintf(errors.message, sizeof errors.message, "CMYK JPEG files are not supported");
      std::longjmp(errors.jump, 1);
    default:
      std::snprintf(errors.message, sizeof errors.message, "unsupported JPEG colour space");
      std::longjmp(errors.jump, 1);
  }
  cinfo.out_color_space = JCS_EXT_RGBA;  // alpha comes out as 255

  if (!resize(image.pixels, size_t{image.width} * image.height * 4)) {
    ERREXIT1(&cinfo, JERR_OUT_OF_MEMORY, 0);
  }
  jpeg_start_decompress(&cinfo);
  if (cinfo.output_width != image.width || cinfo.output_components != 4) {
    std::snprintf(errors.message, sizeof errors.message, "unexpected JPEG output layout");
    std::longjmp(errors.jump, 1);
  }
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = image.pixels.data() + size_t{cinfo.output_scanline} * image.width * 4;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

// A destination that writes into a byte vector, doubling it as needed.
struct VectorSink {
  jpeg_destination_mgr pub;  // first: libjpeg hands back a pointer to it
  Bytes* out;
};

VectorSink& sink_of(j_compress_ptr cinfo) { return *reinterpret_cast<VectorSink*>(cinfo->dest); }

void sink_init(j_compress_ptr cinfo) {
  VectorSink& sink = sink_of(cinfo);
  if (!resize(*sink.out, 64 * 1024)) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
  sink.pub.next_output_byte = sink.out->data();
  sink.pub.free_in_buffer = sink.out->size();
}

boolean sink_grow(j_compress_ptr cinfo) {
  VectorSink& sink = sink_of(cinfo);
  const size_t used = sink.out->size();  // called when the buffer is full
  if (!resize(*sink.out, used * 2)) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
  sink.pub.next_output_byte = sink.out->data() + used;
  sink.pub.free_in_buffer = sink.out->size() - used;
  return TRUE;
}

void sink_term(j_compress_ptr cinfo) {
  VectorSink& sink = sink_of(cinfo);
  sink.out->resize(sink.out->size() - sink.pub.free_in_buffer);
}

bool write_jpeg(const RgbaImage& image, int quality, JpegErrors& errors, Bytes& out) {
  jpeg_compress_struct cinfo;
  VectorSink sink{};
  sink.pub.init_destination = sink_init;
  sink.pub.empty_output_buffer = sink_grow;
  sink.pub.term_destination = sink_term;
  sink.out = &out;
  cinfo.err = &errors.mgr;
  if (setjmp(errors.jump)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  cinfo.dest = &sink.pub;
  cinfo.image_width = image.width;
  cinfo.image_height = image.height;
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_EXT_RGBX;  // the fourth byte (alpha) is skipped
  // YCbCr in a JFIF file, standard Huffman tables, no progression.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  for (int i = 0; i < cinfo.num_components; ++i) {
    cinfo.comp_info[i].h_samp_factor = 1;
    cinfo.comp_info[i].v_samp_factor = 1;
  }
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    // libjpeg's row type is not const, but it only reads input rows.
    JSAMPROW row =
        const_cast<JSAMPROW>(image.pixels.data() + size_t{cinfo.next_scanline} * image.width * 4);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

}  // namespace

Result<RgbaImage> decode_jpeg(ByteView file) {
  JpegErrors errors;
  init_errors(errors);
  RgbaImage image;
  if (!read_jpeg(file, errors, image)) {
    if (errors.too_large) return make_error(picture_too_large(image.width, image.height));
    return make_error(errors.message);
  }
  return image;
}

Result<Bytes> encode_jpeg(const RgbaImage& image, int quality) {
  JpegErrors errors;
  init_errors(errors);
  Bytes out;
  if (!write_jpeg(image, quality, errors, out)) return make_error(errors.message);
  return out;
}

}  // namespace ovlix
