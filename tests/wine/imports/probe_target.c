// A stand-in host of the probe's API sets: its one export is what the probe modules import, and
// its address tells which module the loader bound an import to.
__declspec(dllexport) const void* probe_target(void) { return (const void*)&probe_target; }
