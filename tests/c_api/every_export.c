/* Calls every export through the public header, as a C99 program, and
 * releases every buffer. Run under valgrind (or LeakSanitizer): any leak or
 * invalid access fails the test. Arguments: the test PKI folder and a PDF. */
#define _POSIX_C_SOURCE 200809L /* mkdtemp, for the file-to-file export */

#include "ovlix.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* Runs as one long sequence in which nearly every call shares the pair out and out_len. A call
   fills the pair with its result or, on OVLIX_ERROR, with the message text, and main releases it
   before the next call overwrites it. The PKCS#12 bytes and the sample PDF are read once and
   reused throughout, while the prepare, field, handle and two-phase steps feed one call's output
   into the next. Failed checks are counted here instead of ending the run, so one run can report
   several, and the count decides the exit status. */
static int failures = 0;

/* The do/while wrapper makes the macro a single statement, and cond is evaluated exactly once,
   which matters where it has a side effect, as with mkdtemp. Execution goes on after a failure, so
   code that can't run without the checked value needs its own guard, as main has for pfx and pdf. */
#define CHECK(cond)                                               \
  do {                                                            \
    if (!(cond)) {                                                \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      failures++;                                                 \
    }                                                             \
  } while (0)

/* Measures the file by seeking to its end, then reads it whole; *size becomes the count fread
   really delivered. The buffer comes from malloc, so callers release it with free, not ovlix_free.
   If the file can't be opened the result is NULL and *size is left alone, which is why callers
   start it at 0. */
static unsigned char* read_all(const char* path, size_t* size) {
  FILE* f = fopen(path, "rb");
  unsigned char* data;
  long length;
  if (f == NULL) return NULL;
  fseek(f, 0, SEEK_END);
  length = ftell(f);
  fseek(f, 0, SEEK_SET);
  /* An empty file still asks for one byte: malloc(0) may return NULL, which callers would take for
     a file that did not open. */
  data = (unsigned char*)malloc(length > 0 ? (size_t)length : 1);
  *size = fread(data, 1, (size_t)length, f);
  fclose(f);
  return data;
}

/* Exact match against a buffer that carries a length and needs no terminator. Comparing lengths
   first keeps memcmp inside the buffer. For "no /ByteRange" len must be 13, so a message that
   counted a trailing NUL would fail. */
static int message_is(const uint8_t* out, size_t len, const char* text) {
  return len == strlen(text) && memcmp(out, text, len) == 0;
}

int main(int argc, char** argv) {
  char path[4096];
  unsigned char* pfx;
  size_t pfx_len = 0;
  uint8_t* out = NULL;
  size_t out_len = 0;
  ovlix_status status;
  const uint8_t data[] = "bytes to sign";

  /* Four counts the program name and three arguments; the last, the timestamp authority's URL, is
     used only for the document timestamp. Exit status 2 marks wrong usage, 1 a failed check. */
  if (argc != 4) {
    fprintf(stderr, "usage: %s PKI_DIR SAMPLE_PDF TSA_URL\n", argv[0]);
    return 2;
  }
  snprintf(path, sizeof path, "%s/leaf-modern.p12", argv[1]);
  pfx = read_all(path, &pfx_len);
  CHECK(pfx != NULL);
  if (pfx == NULL) return 1;

  CHECK(strcmp(ovlix_version(), "1.0.5") == 0);
  ovlix_set_brand("Integration Test 42");
  ovlix_set_brand(NULL);
  ovlix_set_fast_signing(0);
  ovlix_set_fast_signing(1);

  /* sizeof data counts the string's terminating NUL, so one is subtracted to sign the 13 visible
     bytes. */
  status = ovlix_cms_pfx(data, sizeof data - 1, pfx, pfx_len,
                         "{\"password\":\"test-pass\",\"pades\":true}", &out, &out_len);
  CHECK(status == OVLIX_OK);
  /* 0x30 is the DER tag of a SEQUENCE, the outermost element of a CMS. */
  CHECK(out_len > 1000 && out[0] == 0x30);
  ovlix_free(out, out_len);

  status = ovlix_cms_pfx(data, sizeof data - 1, pfx, pfx_len, "{\"password\":\"wrong\"}", &out,
                         &out_len);
  CHECK(status == OVLIX_ERROR);
  CHECK(out_len > 8 && memcmp(out, "pkcs12: ", 8) == 0);
  ovlix_free(out, out_len);

  /* Two bad inputs at once: a NULL pointer with length 5, and options with a stray x after the
     closing brace. The options error is the one expected. */
  status = ovlix_cms_pfx(NULL, 5, pfx, pfx_len, "{\"password\": 1} x", &out, &out_len);
  CHECK(status == OVLIX_ERROR);
  CHECK(out_len > 14 && memcmp(out, "options JSON: ", 14) == 0);
  ovlix_free(out, out_len);

  /* The byte 0xff can't occur anywhere in UTF-8, so the text is refused at index 0, before it
     could count as malformed JSON. */
  status = ovlix_cms_pfx(data, 1, pfx, pfx_len, "\xff", &out, &out_len);
  CHECK(status == OVLIX_ERROR);
  CHECK(message_is(out, out_len, "utf-8: invalid utf-8 sequence of 1 bytes from index 0"));
  ovlix_free(out, out_len);

  /* A NULL document with a claimed length of 100 has to end in this message, not in a read through
     the pointer. */
  status = ovlix_embed(NULL, 100, NULL, 0, &out, &out_len);
  CHECK(status == OVLIX_ERROR);
  CHECK(message_is(out, out_len, "no /ByteRange"));
  ovlix_free(out, out_len);

  snprintf(path, sizeof path, "%s", argv[2]);
  {
    size_t pdf_len = 0;
    unsigned char* pdf = read_all(path, &pdf_len);
    uint8_t* tbs = NULL;
    size_t tbs_len = 0;
    uint8_t* fields = NULL;
    size_t fields_len = 0;
    CHECK(pdf != NULL);
    if (pdf != NULL) {
      status = ovlix_sign_pfx(pdf, pdf_len, pfx, pfx_len, "{\"password\":\"test-pass\"}", &out,
                              &out_len);
      CHECK(status == OVLIX_OK && out_len > pdf_len);
      ovlix_free(out, out_len);

      /* File to file: the same signing, with the output written to disk
       * and the buffer left empty; a folder as input is refused. */
      {
        /* An array, not a pointer to a literal, because mkdtemp writes the generated name over the
           six X's in place. */
        char folder[] = "/tmp/every_export.XXXXXX";
        char signed_path[64];
        CHECK(mkdtemp(folder) != NULL);
        snprintf(signed_path, sizeof signed_path, "%s/signed.pdf", folder);
        status = ovlix_sign_pfx_file(argv[2], signed_path, pfx, pfx_len, "{\"password\":\"test-pass\"}", &out,
                                     &out_len);
        CHECK(status == OVLIX_OK && out_len == 0);
        ovlix_free(out, out_len);
        {
          size_t signed_len = 0;
          unsigned char* signed_pdf = read_all(signed_path, &signed_len);
          /* The signed file must start with the original bytes unchanged, the signature being
             appended after them. The length test comes before memcmp so that the comparison can't
             run past the shorter buffer. */
          CHECK(signed_pdf != NULL && signed_len > pdf_len && memcmp(signed_pdf, pdf, pdf_len) == 0);
          free(signed_pdf);
        }
        status = ovlix_sign_pfx_file(folder, signed_path, pfx, pfx_len, "{\"password\":\"test-pass\"}", &out,
                                     &out_len);
        /* Only the last 21 bytes are compared, leaving the start of the message open; the length
           test keeps the subtraction from going below the buffer's start. */
        CHECK(status == OVLIX_ERROR && out_len > 21 && memcmp(out + out_len - 21, "is not a regular file", 21) == 0);
        ovlix_free(out, out_len);
        /* The file goes first, since rmdir removes only empty folders. */
        unlink(signed_path);
        rmdir(folder);
      }

      /* The manual route: prepare yields the PDF in out and the bytes to sign in tbs,
         ovlix_cms_pfx signs tbs, and ovlix_embed puts the CMS into out. tbs is shorter than out
         because the signed range leaves out the space for the signature. */
      status = ovlix_prepare(pdf, pdf_len, NULL, &out, &out_len, &tbs, &tbs_len);
      CHECK(status == OVLIX_OK && tbs_len > 0 && tbs_len < out_len);
      if (status == OVLIX_OK) {
        uint8_t* cms = NULL;
        size_t cms_len = 0;
        uint8_t* embedded = NULL;
        size_t embedded_len = 0;
        status = ovlix_cms_pfx(tbs, tbs_len, pfx, pfx_len, "{\"password\":\"test-pass\"}", &cms, &cms_len);
        CHECK(status == OVLIX_OK);
        status = ovlix_embed(out, out_len, cms, cms_len, &embedded, &embedded_len);
        /* Equal lengths show that the CMS went into space already reserved, so no offset in the
           file moved. */
        CHECK(status == OVLIX_OK && embedded_len == out_len);
        ovlix_free(embedded, embedded_len);
        ovlix_free(cms, cms_len);
      }
      ovlix_free(out, out_len);
      ovlix_free(tbs, tbs_len);

      status = ovlix_prepare(pdf, 10, NULL, &out, &out_len, &tbs, &tbs_len);
      CHECK(status == OVLIX_ERROR);
      /* After a failed prepare only out, holding the message, is released; tbs is not treated as a
         new buffer. */
      ovlix_free(out, out_len);

      status = ovlix_prepare_fields(pdf, pdf_len, "{}", &fields, &fields_len);
      CHECK(status == OVLIX_OK);
      /* Both signing calls read the same fields buffer, so it is released only after the second.
         The first names no field; the second names one that does not exist and expects that name
         in the message. */
      status = ovlix_sign_field(fields, fields_len, pfx, pfx_len, "{\"password\":\"test-pass\"}",
                                &out, &out_len);
      CHECK(status == OVLIX_OK);
      ovlix_free(out, out_len);
      status = ovlix_sign_field(fields, fields_len, pfx, pfx_len,
                                "{\"password\":\"test-pass\",\"field_name\":\"none\"}", &out,
                                &out_len);
      CHECK(status == OVLIX_ERROR && message_is(out, out_len, "signature field 'none' not found"));
      ovlix_free(out, out_len);
      ovlix_free(fields, fields_len);

      status = ovlix_decrypt(pdf, pdf_len, NULL, &out, &out_len);
      CHECK(status == OVLIX_OK && out_len > 0);
      ovlix_free(out, out_len);
      /* Three bytes are no PDF: the reader's words, not a password problem. */
      status = ovlix_decrypt(pdf, 3, "pw", &out, &out_len);
      CHECK(status == OVLIX_ERROR && out_len > 10 && memcmp(out, "load PDF: ", 10) == 0);
      ovlix_free(out, out_len);

      status = ovlix_set_metadata(pdf, pdf_len, "{\"title\":\"C test\"}", &out, &out_len);
      CHECK(status == OVLIX_OK);
      ovlix_free(out, out_len);

      /* An unsigned document verifies to a report that says so. */
      status = ovlix_verify(pdf, pdf_len, NULL, &out, &out_len);
      /* The report needs only a brace somewhere within its length, unlike the document info
         further down, which must begin and end with one. */
      CHECK(status == OVLIX_OK && out_len > 0 && memchr(out, '{', out_len) != NULL);
      ovlix_free(out, out_len);
      status = ovlix_verify(pdf, 3, "{}", &out, &out_len);
      CHECK(status == OVLIX_ERROR);
      ovlix_free(out, out_len);
      /* A signer handle: opened once, signs a PDF and a CMS, closed; a
       * closed handle is reported, and closing it again does nothing. */
      {
        ovlix_signer signer = 0;
        status = ovlix_signer_open(pfx, pfx_len, "{\"password\":\"test-pass\"}", &signer, &out, &out_len);
        CHECK(status == OVLIX_OK && signer != 0 && out_len == 0);
        ovlix_free(out, out_len);
        status = ovlix_signer_sign_pdf(signer, pdf, pdf_len, NULL, &out, &out_len);
        CHECK(status == OVLIX_OK && out_len > pdf_len);
        ovlix_free(out, out_len);
        status = ovlix_signer_cms(signer, data, sizeof data - 1, "{\"pades\":true}", &out, &out_len);
        CHECK(status == OVLIX_OK && out_len > 0);
        ovlix_free(out, out_len);
        ovlix_signer_close(signer);
        /* The variable keeps its old nonzero value after the close, so this exercises a closed
           handle; the null handle 0 is tried separately below. */
        status = ovlix_signer_sign_pdf(signer, pdf, pdf_len, NULL, &out, &out_len);
        CHECK(status == OVLIX_ERROR && out_len > 14 && memcmp(out, "signer handle ", 14) == 0);
        ovlix_free(out, out_len);
        ovlix_signer_close(signer);
        status = ovlix_signer_cms(0, data, sizeof data - 1, NULL, &out, &out_len);
        CHECK(status == OVLIX_ERROR && message_is(out, out_len, "signer handle is null (0)"));
        ovlix_free(out, out_len);
        status = ovlix_signer_open(pfx, pfx_len, "{\"password\":\"wrong\"}", &signer, &out, &out_len);
        /* signer still held the closed handle's value before this call, so 0 here means the failed
           open cleared it. */
        CHECK(status == OVLIX_ERROR && signer == 0);
        ovlix_free(out, out_len);
        /* The failed open above left 0, so a nonzero value is set again; otherwise the check for 0
           would prove nothing about this call. */
        signer = 5;
        status = ovlix_signer_open_pkcs11("{\"pkcs11_module\":\"/nonexistent/module.so\","
                                          "\"pkcs11_uri\":\"pkcs11:object=signer\"}",
                                          &signer, &out, &out_len);
        CHECK(status == OVLIX_ERROR && signer == 0 && out_len > 22 &&
              memcmp(out, "pkcs11 module: cannot ", 22) == 0);
        ovlix_free(out, out_len);
      }
      status = ovlix_document_info(pdf, pdf_len, NULL, &out, &out_len);
      CHECK(status == OVLIX_OK && out_len > 2 && out[0] == '{' && out[out_len - 1] == '}');
      ovlix_free(out, out_len);
      /* The decryption above succeeded without a password, so a needless one must not make this
         call fail. */
      status = ovlix_document_info(pdf, pdf_len, "{\"password\": \"x\"}", &out, &out_len);
      CHECK(status == OVLIX_OK);
      ovlix_free(out, out_len);
      status = ovlix_document_info(pdf, 10, NULL, &out, &out_len);
      CHECK(status == OVLIX_ERROR && out_len > 10 && memcmp(out, "load PDF: ", 10) == 0);
      ovlix_free(out, out_len);

      /* A document that does not load fails before any network request. */
      status = ovlix_add_doctimestamp(pdf, 10, NULL, &out, &out_len);
      CHECK(status == OVLIX_ERROR && out_len > 6 && memcmp(out, "load: ", 6) == 0);
      ovlix_free(out, out_len);
      {
        /* And one from the local timestamp authority: curl runs, the token
         * is read, the store is written. */
        char stamp_options[512];
        /* The URL is pasted in without JSON escaping, so it must hold no quote or backslash. The
           fixed text takes 35 characters and the NUL one, leaving 476 for the URL. */
        snprintf(stamp_options, sizeof stamp_options, "{\"tsa_fallback\":false,\"tsa_url\":\"%s\"}", argv[3]);
        status = ovlix_add_doctimestamp(pdf, pdf_len, stamp_options, &out, &out_len);
        CHECK(status == OVLIX_OK && out_len > pdf_len && memcmp(out, pdf, pdf_len) == 0);
        ovlix_free(out, out_len);
      }
      {
        /* Two phases: a state and a digest to sign; a value that is no
         * signature is refused; the state describes itself. */
        unsigned char* certificates;
        size_t certificates_len = 0;
        uint8_t* state = NULL;
        size_t state_len = 0;
        uint8_t* to_sign = NULL;
        size_t to_sign_len = 0;
        snprintf(path, sizeof path, "%s/leaf.pem", argv[1]);
        certificates = read_all(path, &certificates_len);
        CHECK(certificates != NULL);
        /* Only certificates are passed, no private key: the caller is to sign to_sign elsewhere.
           Its 32 bytes are the length of a SHA-256 digest, and a state longer than the PDF fits
           one that carries the document itself. */
        status = ovlix_begin_signature(pdf, pdf_len, certificates, certificates_len, "{}", &state, &state_len,
                                       &to_sign, &to_sign_len);
        CHECK(status == OVLIX_OK && to_sign_len == 32 && state_len > pdf_len);
        status = ovlix_signing_state_info(state, state_len, &out, &out_len);
        CHECK(status == OVLIX_OK && out_len > 0 && out[0] == '{');
        ovlix_free(out, out_len);
        /* The digest is handed back as if it were the signature value. The call does not take over
           its inputs: state and to_sign are still the caller's to release. */
        status = ovlix_finish_signature(state, state_len, to_sign, to_sign_len, NULL, &out, &out_len);
        CHECK(status == OVLIX_ERROR &&
              message_is(out, out_len, "the signature value does not verify with the signer certificate's key "
                                       "(wrong key, algorithm or digest)"));
        ovlix_free(out, out_len);
        status = ovlix_finish_signature(to_sign, to_sign_len, to_sign, to_sign_len, NULL, &out, &out_len);
        CHECK(status == OVLIX_ERROR && message_is(out, out_len, "not an Ovlix signing state"));
        ovlix_free(out, out_len);
        ovlix_free(state, state_len);
        ovlix_free(to_sign, to_sign_len);
        /* The file variants: the prepared PDF goes to a file the state
         * names; finishing with a value that is no signature writes
         * nothing. */
        {
          char prepared[4200];
          char signed_path[4200];
          snprintf(prepared, sizeof prepared, "%s/every-export-prepared.pdf", argv[1]);
          snprintf(signed_path, sizeof signed_path, "%s/every-export-signed.pdf", argv[1]);
          status = ovlix_begin_signature_file(argv[2], prepared, certificates, certificates_len, "{}", &state,
                                              &state_len, &to_sign, &to_sign_len);
          CHECK(status == OVLIX_OK && to_sign_len == 32);
          status = ovlix_finish_signature_file(state, state_len, to_sign, to_sign_len, signed_path, NULL, &out,
                                               &out_len);
          CHECK(status == OVLIX_ERROR &&
                message_is(out, out_len, "the signature value does not verify with the signer certificate's key "
                                         "(wrong key, algorithm or digest)"));
          ovlix_free(out, out_len);
          {
            /* Failing to open the file is the proof that nothing was written. A file of this name
               already in the PKI folder would fail the check too. */
            FILE* written = fopen(signed_path, "rb");
            CHECK(written == NULL);
            if (written != NULL) fclose(written);
          }
          ovlix_free(state, state_len);
          ovlix_free(to_sign, to_sign_len);
          /* The prepared PDF was written into the PKI folder, not a temporary one, so it is
             removed by hand. */
          remove(prepared);
        }
        free(certificates);
      }
      free(pdf);
    }
  }

  {
    uint8_t* keys = NULL;
    size_t keys_len = 0;
    status = ovlix_option_keys(&keys, &keys_len);
    CHECK(status == OVLIX_OK && keys_len > 2 && keys[0] == '{');
    ovlix_free(keys, keys_len);
  }

  /* Neither call may free anything: NULL with a nonzero length, then a pointer that was never
     allocated with length 0. The second matters because empty results are also passed to
     ovlix_free. */
  ovlix_free(NULL, 10);
  ovlix_free((uint8_t*)1, 0);

  free(pfx);
  if (failures != 0) fprintf(stderr, "%d check(s) failed\n", failures);
  else printf("every export called, every buffer freed\n");
  return failures == 0 ? 0 : 1;
}
