/*
 * C_Sign's own time on a token: logs in, then signs a SHA-256 DigestInfo
 * with CKM_RSA_PKCS N times on one session and prints the mean time per
 * C_SignInit + C_Sign pair in microseconds. The floor of what a token key
 * adds to each signature.
 *
 *   pkcs11_sign_time MODULE TOKEN_LABEL KEY_LABEL PIN N
 */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <p11-kit/pkcs11.h>

/* Returns 1 so that main can end with the same call that prints the error. Callers pass 0 as rv
   where no PKCS#11 return code applies. */
static int fail(const char* what, CK_RV rv) {
  fprintf(stderr, "%s failed: 0x%lx\n", what, (unsigned long)rv);
  return 1;
}

int main(int argc, char** argv) {
  if (argc != 6) {
    fprintf(stderr, "usage: pkcs11_sign_time MODULE TOKEN_LABEL KEY_LABEL PIN N\n");
    return 2;
  }
  void* library = dlopen(argv[1], RTLD_NOW);
  if (!library) return fail(dlerror(), 0);
  CK_C_GetFunctionList get = (CK_C_GetFunctionList)dlsym(library, "C_GetFunctionList");
  CK_FUNCTION_LIST* p11 = NULL;
  CK_RV rv;
  /* When the symbol is absent, the short circuit leaves rv unset, which is why 0 is reported here
     instead of rv. */
  if (!get || (rv = get(&p11)) != CKR_OK) return fail("C_GetFunctionList", 0);
  if ((rv = p11->C_Initialize(NULL)) != CKR_OK) return fail("C_Initialize", rv);
  CK_SLOT_ID slots[16];
  /* On input this is the capacity of slots, on output the number filled in. With more than 16
     slots holding a token the call returns an error and the run stops. */
  CK_ULONG count = 16;
  if ((rv = p11->C_GetSlotList(CK_TRUE, slots, &count)) != CKR_OK) return fail("C_GetSlotList", rv);
  CK_SLOT_ID slot = 0;
  int found = 0;
  for (CK_ULONG i = 0; i < count && !found; ++i) {
    CK_TOKEN_INFO info;
    if (p11->C_GetTokenInfo(slots[i], &info) != CKR_OK) continue;
    size_t n = strlen(argv[2]);
    /* Token labels are padded with blanks and have no terminator, so the comparison covers the
       argument's length alone. The first token whose label begins with the argument is taken. */
    if (n <= sizeof info.label && memcmp(info.label, argv[2], n) == 0) {
      slot = slots[i];
      found = 1;
    }
  }
  if (!found) return fail("finding the token", 0);
  CK_SESSION_HANDLE session;
  if ((rv = p11->C_OpenSession(slot, CKF_SERIAL_SESSION, NULL, NULL, &session)) != CKR_OK)
    return fail("C_OpenSession", rv);
  /* Has to come before the search: private objects are not visible to a session until the user has
     logged in. */
  if ((rv = p11->C_Login(session, CKU_USER, (CK_UTF8CHAR*)argv[4], strlen(argv[4]))) != CKR_OK)
    return fail("C_Login", rv);
  CK_OBJECT_CLASS key_class = CKO_PRIVATE_KEY;
  CK_ATTRIBUTE query[] = {{CKA_CLASS, &key_class, sizeof key_class}, {CKA_LABEL, argv[3], strlen(argv[3])}};
  CK_OBJECT_HANDLE key;
  /* Stays 0 if the search fails, so the check after it covers that case too. At most one handle is
     requested; when several keys share the label, the first one returned is used. */
  CK_ULONG keys = 0;
  p11->C_FindObjectsInit(session, query, 2);
  p11->C_FindObjects(session, &key, 1, &keys);
  p11->C_FindObjectsFinal(session);
  if (keys != 1) return fail("finding the key", 0);

  /* DigestInfo of SHA-256 over some digest value. */
  unsigned char digest_info[51] = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65,
                                   0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
  /* This mechanism pads but does not hash, so the input is the whole DigestInfo: 19 bytes of
     prefix plus a 32-byte digest, 51 in all. */
  CK_MECHANISM mechanism = {CKM_RSA_PKCS, NULL, 0};
  unsigned char signature[1024];
  const long n = atol(argv[5]);
  struct timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (long i = 0; i < n; ++i) {
    /* Index 19 is the first digest byte, just past the prefix. Changing it varies the signed data
       from round to round, repeating after 256 rounds. */
    digest_info[19] = (unsigned char)i;
    /* C_Sign overwrites this with the signature's size, so the full capacity is set again for each
       round. */
    CK_ULONG length = sizeof signature;
    /* A successful C_Sign ends the operation, so every signature needs its own C_SignInit. */
    if ((rv = p11->C_SignInit(session, &mechanism, key)) != CKR_OK) return fail("C_SignInit", rv);
    if ((rv = p11->C_Sign(session, digest_info, sizeof digest_info, signature, &length)) != CKR_OK)
      return fail("C_Sign", rv);
  }
  clock_gettime(CLOCK_MONOTONIC, &end);
  const double us = ((end.tv_sec - start.tv_sec) * 1e9 + (end.tv_nsec - start.tv_nsec)) / 1e3 / (double)n;
  printf("%.1f\n", us);
  p11->C_CloseSession(session);
  p11->C_Finalize(NULL);
  return 0;
}
