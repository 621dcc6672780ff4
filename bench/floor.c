/* The floor of the program's mandated I/O: reads MODULE whole, as the program reads its schema
 * module, then writes the bytes of REPORT (the program's report, read beforehand) to standard
 * output with one write per line, as the program's per-line flush does.
 *   floor MODULE REPORT */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static char* readWhole(const char* path, size_t* size) {
  int fd = open(path, O_RDONLY);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) return NULL;
  char* data = malloc((size_t)st.st_size + 1);
  size_t done = 0;
  while (data && done < (size_t)st.st_size) {
    ssize_t got = read(fd, data + done, (size_t)st.st_size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += (size_t)got;
  }
  close(fd);
  *size = done;
  return data;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fputs("usage: floor MODULE REPORT\n", stderr);
    return 2;
  }
  size_t moduleSize = 0; /* read only to be read */
  size_t reportSize = 0;
  char* module = readWhole(argv[1], &moduleSize);
  char* report = readWhole(argv[2], &reportSize);
  if (!module || !report) {
    perror("floor");
    return 1;
  }
  for (size_t start = 0; start < reportSize;) {
    const char* end = memchr(report + start, '\n', reportSize - start);
    size_t line = end ? (size_t)(end - report) + 1 - start : reportSize - start;
    while (line > 0) {
      ssize_t written = write(STDOUT_FILENO, report + start, line);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return 3;
      start += (size_t)written;
      line -= (size_t)written;
    }
  }
  free(module);
  free(report);
  return 0;
}
