/* The least one process per page can cost: `pagecopy ORIGEN MACROS DESTINO` reads ORIGEN
   whole, writes it unchanged to DESTINO and prints the page's make rule `DESTINO: ORIGEN
   MACROS` on standard output, the interface of folixa-deps with no expansion at all. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

static int write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t done = write(fd, data, size);
    if (done < 0) return 0;
    data += done;
    size -= (size_t)done;
  }
  return 1;
}

int main(int argc, char** argv) {
  if (argc != 4) {
    fputs("usage: pagecopy ORIGEN MACROS DESTINO\n", stderr);
    return 2;
  }
  const int in = open(argv[1], O_RDONLY);
  struct stat info;
  if (in < 0 || fstat(in, &info) != 0) return 1;
  /* The size on disk sizes the buffer; a pipe, or a file that grew, makes it grow. */
  size_t capacity = info.st_size > 0 ? (size_t)info.st_size + 1 : 65536, size = 0;
  char* data = malloc(capacity);
  if (!data) return 1;
  for (;;) {
    if (size == capacity) {
      capacity *= 2;
      data = realloc(data, capacity);
      if (!data) return 1;
    }
    const ssize_t got = read(in, data + size, capacity - size);
    if (got < 0) return 1;
    if (got == 0) break;
    size += (size_t)got;
  }
  close(in);
  const int out = open(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (out < 0 || !write_all(out, data, size) || close(out) != 0) return 1;
  printf("%s: %s %s\n", argv[3], argv[1], argv[2]);
  return fclose(stdout) == 0 ? 0 : 1;
}
