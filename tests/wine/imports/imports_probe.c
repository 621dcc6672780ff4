// Asks the loader of the system it runs on which module each import of a probe module was bound
// to. Each argument is one question, and one line answers it (UTF-8, LF, flushed per line):
//   call:MODULE         loads MODULE and calls its probe_dependency, which calls the one function
//                       that MODULE imports (statically, by delay load or through a forwarder):
//                       "call:MODULE TAB file name of the module that function lies in"
//   proc:MODULE:SYMBOL  loads MODULE and asks GetProcAddress for SYMBOL, an export that MODULE
//                       forwards: "proc:MODULE:SYMBOL TAB file name of the module it lies in"
// A failure answers "ARGUMENT TAB error STEP N", N being GetLastError().
#include <stdio.h>
#include <string.h>
#include <windows.h>

typedef const void* (*Dependency)(void);

static void writeModuleOf(const void* address) {
  HMODULE module = NULL;
  wchar_t path[MAX_PATH];
  char buffer[4 * MAX_PATH + 4];
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          (LPCWSTR)address, &module)) {
    printf("error module %lu", GetLastError());
    return;
  }
  if (!GetModuleFileNameW(module, path, MAX_PATH)) {
    printf("error path %lu", GetLastError());
    return;
  }
  if (WideCharToMultiByte(CP_UTF8, 0, path, -1, buffer, (int)sizeof buffer, NULL, NULL) > 0) {
    fputs(buffer, stdout);
  }
}

static void answer(const char* question) {
  char module[MAX_PATH];
  const char* symbol = NULL;
  const char* rest = strchr(question, ':');
  if (!rest || (size_t)(rest - question) >= sizeof module) {
    printf("%s\terror question 0\n", question);
    return;
  }
  const int call = strncmp(question, "call:", 5) == 0;
  snprintf(module, sizeof module, "%s", rest + 1);
  if (!call) {
    char* colon = strchr(module, ':');
    if (!colon) {
      printf("%s\terror question 0\n", question);
      return;
    }
    *colon = 0;
    symbol = colon + 1;
  }
  // The question goes out first, so that a probe that faults still shows which one it was.
  printf("%s\t", question);
  fflush(stdout);
  HMODULE loaded = LoadLibraryA(module);
  if (!loaded) {
    printf("error load %lu\n", GetLastError());
    return;
  }
  FARPROC found = GetProcAddress(loaded, call ? "probe_dependency" : symbol);
  if (!found) {
    printf("error proc %lu\n", GetLastError());
    return;
  }
  // The function's own address, or for a call the address of the function it calls in turn.
  const void* address = call ? ((Dependency)(void (*)(void))found)() : (const void*)found;
  writeModuleOf(address);
  fputc('\n', stdout);
}

int main(int argc, char** argv) {
  // No dialog boxes when a module cannot be found or loaded: the error code is the answer.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  for (int k = 1; k < argc; ++k) {
    answer(argv[k]);
    fflush(stdout);
  }
  return 0;
}
