// A stand-in host: a module that exists only to be loaded under a host's name, so that the file
// name of the loaded module says which host the loader chose. It tells its importers its own file
// name.
#include <windows.h>

static wchar_t own_name[MAX_PATH];

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)reserved;
  if (reason == DLL_PROCESS_ATTACH && !GetModuleFileNameW(instance, own_name, MAX_PATH)) {
    own_name[0] = 0;
  }
  return TRUE;
}

__declspec(dllexport) const wchar_t* probe_host_name(void) { return own_name; }
