// A probe module: its one import, probe_target, comes from whatever module its import library
// names (an API set, statically or by delay load, or a module that forwards it to one), so that
// the loader binds it as it binds that kind. probe_dependency gives the function's address.
const void* probe_target(void);

__declspec(dllexport) const void* probe_dependency(void) { return probe_target(); }
