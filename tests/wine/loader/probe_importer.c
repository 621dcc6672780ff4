// An importer: its one static import, probe_host_name, comes from an API set (the import library
// it is linked with names the API set as the module), so the loader binds it to whichever host the
// API set gives this importer. The probe asks it for that host's file name.
#include <windows.h>

const wchar_t* probe_host_name(void);

__declspec(dllexport) const wchar_t* probe_dependency(void) { return probe_host_name(); }
