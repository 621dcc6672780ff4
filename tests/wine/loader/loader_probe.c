// Asks the loader of the system it runs on which module a name loads. Reads one name a line (UTF-8)
// from the file named on its command line, or from standard input, a NUL byte in it kept as a NUL
// unit, and writes for each:
//   name TAB path                  the file name of the module that LoadLibraryW loaded
//   name TAB path TAB dependency   the same, when the module is one of the probe's importers: the
//                                  file name of the module its import of an API set was bound to
//   name TAB error N               GetLastError() when LoadLibraryW failed
// Output is UTF-8 with LF line ends, flushed per line.
#include <stdio.h>
#include <windows.h>

typedef const wchar_t* (*DependencyName)(void);

static void writeUtf8(const wchar_t* text) {
  char buffer[4 * MAX_PATH + 4];
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, text, -1, buffer, (int)sizeof buffer, NULL, NULL);
  if (length > 0) fputs(buffer, stdout);
}

int main(int argc, char** argv) {
  FILE* in = stdin;
  if (argc > 1 && !(in = fopen(argv[1], "rb"))) {
    fprintf(stderr, "loader_probe: cannot open %s\n", argv[1]);
    return 2;
  }
  // No dialog boxes when a module cannot be found or loaded: the error code is the answer.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  char line[4096];
  for (;;) {
    // The line's own length, not strlen's, so that a name can hold a NUL.
    size_t length = 0;
    int c;
    while ((c = getc(in)) != EOF && c != '\n') {
      if (length < sizeof line - 1) line[length++] = (char)c;
    }
    if (c == EOF && !length) break;
    while (length && line[length - 1] == '\r') --length;
    line[length] = 0;
    if (!length) continue;
    wchar_t name[2048];
    const int units = MultiByteToWideChar(CP_UTF8, 0, line, (int)length + 1, name, 2048);
    if (!units) {
      fwrite(line, 1, length, stdout);
      printf("\terror input %lu\n", GetLastError());
      continue;
    }
    fwrite(line, 1, length, stdout);
    SetLastError(0);
    HMODULE module = LoadLibraryW(name);
    if (!module) {
      printf("\terror %lu\n", GetLastError());
    } else {
      wchar_t path[MAX_PATH];
      const DWORD got = GetModuleFileNameW(module, path, MAX_PATH);
      fputc('\t', stdout);
      if (got)
        writeUtf8(path);
      else
        printf("error path %lu", GetLastError());
      DependencyName dependency =
          (DependencyName)(void (*)(void))GetProcAddress(module, "probe_dependency");
      if (dependency) {
        fputc('\t', stdout);
        writeUtf8(dependency());
      }
      fputc('\n', stdout);
      FreeLibrary(module);
    }
    fflush(stdout);
  }
  return 0;
}
