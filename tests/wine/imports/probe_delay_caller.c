// A probe module that imports probe_target from an API set by delay load: its delay-load
// descriptor table (one descriptor and the terminator) is written here, with mingw-w64's own
// helper, __delayLoadHelper2, loading the DLL at the first call. GNU ld does not point the
// image's delay-load import directory at a table; the build does that afterwards
// (set_delay_directory.py), at the address of the symbol probe_delay_descriptors.
#include <windows.h>

#include <delayimp.h>

#ifndef PROBE_DELAY_DLL
#error PROBE_DELAY_DLL names the API set that the module imports from (unquoted)
#endif

#define ASM_TEXT_OF(x) #x
#define ASM_TEXT(x) ASM_TEXT_OF(x)
#define SYMBOL(name) ASM_TEXT(__USER_LABEL_PREFIX__) #name
#ifdef _WIN64
#define THUNK_TAIL ".long 0\n"
#else
#define THUNK_TAIL ""
#endif

HMODULE probe_delay_handle;
FARPROC probe_delay_iat[2];

// The table and what its RVAs name, which C cannot express: the name table's one thunk and its
// terminator, the hint and name, the DLL name, then the descriptor (attributes 1: RVAs) and an
// all-zero one.
__asm__(
    ".section .rdata\n"
    ".p2align 3\n"
    "probe_delay_int:\n"
    ".rva probe_delay_hint_name\n" THUNK_TAIL ".long 0\n" THUNK_TAIL
    "probe_delay_hint_name:\n"
    ".short 0\n"
    ".asciz \"probe_target\"\n"
    "probe_delay_dll:\n"
    ".asciz \"" ASM_TEXT(PROBE_DELAY_DLL) "\"\n"
    ".p2align 2\n"
    ".globl " SYMBOL(probe_delay_descriptors) "\n" SYMBOL(probe_delay_descriptors) ":\n"
    ".long 1\n"
    ".rva probe_delay_dll\n"
    ".rva " SYMBOL(probe_delay_handle) "\n"
    ".rva " SYMBOL(probe_delay_iat) "\n"
    ".rva probe_delay_int\n"
    ".long 0, 0, 0\n"
    ".fill 32, 1, 0\n"
    ".text\n");

extern const ImgDelayDescr probe_delay_descriptors[];
// mingw-w64's delay-load helper, which its headers do not declare.
FARPROC WINAPI __delayLoadHelper2(PCImgDelayDescr descriptor, FARPROC* entry);

__declspec(dllexport) const void* probe_dependency(void) {
  if (!probe_delay_iat[0]) __delayLoadHelper2(&probe_delay_descriptors[0], &probe_delay_iat[0]);
  return ((const void* (*)(void))(void (*)(void))probe_delay_iat[0])();
}
