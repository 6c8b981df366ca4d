/* A program outside the Ovlix tree, built against an installed Ovlix:
 * signs IN.pdf with the PKCS#12 file and its password and writes OUT.pdf.
 * Prints the library's version first.
 *
 *   sign_file IN.pdf SIGNER.p12 PASSWORD OUT.pdf
 */
#include <ovlix.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static unsigned char* read_file(const char* path, size_t* len) {
  FILE* file = fopen(path, "rb");
  unsigned char* data = NULL;
  long size;
  if (file == NULL) return NULL;
  if (fseek(file, 0, SEEK_END) == 0 && (size = ftell(file)) >= 0 && fseek(file, 0, SEEK_SET) == 0) {
    data = malloc((size_t)size + 1);
    if (data != NULL && fread(data, 1, (size_t)size, file) != (size_t)size) {
      free(data);
      data = NULL;
    }
    *len = (size_t)size;
  }
  fclose(file);
  return data;
}

int main(int argc, char** argv) {
  unsigned char *pdf, *pfx;
  size_t pdf_len = 0, pfx_len = 0, out_len = 0;
  uint8_t* out = NULL;
  char options[256];
  ovlix_status status;
  FILE* file;

  if (argc != 5) {
    fprintf(stderr, "usage: %s IN.pdf SIGNER.p12 PASSWORD OUT.pdf\n", argv[0]);
    return 2;
  }
  printf("ovlix %s\n", ovlix_version());
  pdf = read_file(argv[1], &pdf_len);
  pfx = read_file(argv[2], &pfx_len);
  if (pdf == NULL || pfx == NULL) {
    fprintf(stderr, "cannot read the input files\n");
    return 1;
  }
  /* The password is written into JSON as it is: the test's has no quotes. */
  snprintf(options, sizeof options, "{\"password\":\"%s\",\"reason\":\"Installed library\"}", argv[3]);

  status = ovlix_sign_pfx(pdf, pdf_len, pfx, pfx_len, options, &out, &out_len);
  if (status != OVLIX_OK) {
    fprintf(stderr, "signing failed (%d): %.*s\n", (int)status, (int)out_len, (const char*)out);
    ovlix_free(out, out_len);
    return 1;
  }
  file = fopen(argv[4], "wb");
  if (file == NULL || fwrite(out, 1, out_len, file) != out_len || fclose(file) != 0) {
    fprintf(stderr, "cannot write %s\n", argv[4]);
    return 1;
  }
  ovlix_free(out, out_len);
  free(pdf);
  free(pfx);
  return 0;
}
