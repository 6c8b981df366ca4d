/* Preloaded into a node process by crypto_under_node.test.js: every zlib
 * compression entry fails. The library compresses with its own copy of
 * zlib, so it must sign unaffected; a call that reached the process's zlib
 * would fail here. Decompression is left alone (libpng reads through it). */
#include <zlib.h>

int ZEXPORT deflateInit_(z_streamp strm, int level, const char* version, int stream_size) {
  (void)strm, (void)level, (void)version, (void)stream_size;
  return Z_STREAM_ERROR;
}

int ZEXPORT deflateInit2_(z_streamp strm, int level, int method, int window_bits, int mem_level, int strategy,
                          const char* version, int stream_size) {
  (void)strm, (void)level, (void)method, (void)window_bits, (void)mem_level, (void)strategy, (void)version,
      (void)stream_size;
  return Z_STREAM_ERROR;
}

int ZEXPORT deflate(z_streamp strm, int flush) {
  (void)strm, (void)flush;
  return Z_STREAM_ERROR;
}

int ZEXPORT compress2(Bytef* dest, uLongf* dest_len, const Bytef* source, uLong source_len, int level) {
  (void)dest, (void)dest_len, (void)source, (void)source_len, (void)level;
  return Z_STREAM_ERROR;
}

int ZEXPORT compress(Bytef* dest, uLongf* dest_len, const Bytef* source, uLong source_len) {
  return compress2(dest, dest_len, source, source_len, Z_DEFAULT_COMPRESSION);
}
