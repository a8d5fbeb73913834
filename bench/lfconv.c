/* The copy-and-convert limit: LF to CR LF with memchr over 1 MB blocks, nothing else. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Reads a block, copies each run up to the next LF into a second buffer, adds CR LF after it, and
   writes that buffer out before reading again. */
enum { kBlock = 1 << 20 };

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  FILE* in = fopen(argv[1], "rb");
  FILE* out = fopen(argv[2], "wb");
  if (!in || !out) return 1;
  static char block[kBlock];
  /* Twice the block, since a block of nothing but LFs doubles: 1,048,576 bytes in become 2,097,152
     out. */
  static char converted[2 * kBlock];
  size_t count;
  while ((count = fread(block, 1, kBlock, in)) > 0) {
    char* to = converted;
    const char* from = block;
    const char* end = block + count;
    while (from < end) {
      const char* lf = memchr(from, '\n', (size_t)(end - from));
      const size_t run = (size_t)((lf ? lf : end) - from);
      memcpy(to, from, run);
      to += run;
      if (!lf) break;
      *to++ = '\r';
      *to++ = '\n';
      from = lf + 1;
    }
    if (fwrite(converted, 1, (size_t)(to - converted), out) != (size_t)(to - converted)) return 1;
  }
  return fclose(out) == 0 ? 0 : 1;
}
