"""Wine's loader as a black box: which module each import of a binary of our own is bound to,
compared with apiset_table.Resolver.imports on the same binary and schema module.

The probe modules (built by CMakeLists.txt, for each architecture) import one function,
probe_target, from an API set: imps.dll statically, impd.dll by delay load, and fwda.dll forwards
its export probe_target to one (impf.dll imports that export from fwda.dll). Each is also loaded
under a second name that the schema gives no host of its own (impt.dll, impe.dll, fwdb.dll).
Every host is a copy of probe_target.dll under the host's name in the prefix's system directory,
so the file name of the module that probe_target lies in says which host the loader chose.

A schema module of the test's own, Wine's with its namespace replaced, is bind-mounted over Wine's
in a private mount namespace, with a wine server started there and stopped before the namespace
ends; this needs root.
"""

import os
import shutil
import struct
import subprocess
import sys
from pathlib import Path

import pytest

import apiset_table

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "python"))
import schema_bytes  # noqa: E402


def setting(name):
    value = os.environ.get(name)
    if not value:
        raise RuntimeError(f"{name} is not set; CTest sets it (tests/wine/imports/CMakeLists.txt)")
    return value


PROBES = Path(setting("APISET_IMPORTS_PROBES"))
WORK = Path(setting("APISET_IMPORTS_WORK"))
ARCHITECTURES = setting("APISET_IMPORTS_ARCHITECTURES").split(":")
STATIC, DELAY, FORWARD = setting("APISET_IMPORTS_API_SETS").split(":")
LIBRARY_FOLDER = {"x86_64": "x86_64-windows", "i686": "i386-windows"}
SYSTEM_FOLDER = {"x86_64": "system32", "i686": "syswow64"}
PROBE = "imports_probe.exe"
HOSTS = ("hosta.dll", "hostb.dll", "hostc.dll", "hostd.dll")

# Each API set's values: a default host and hosts for importers. The delay-loading module and the
# probe program name their own hosts, so that whichever module the loader takes for the importer
# of a delay load shows; the same for a forwarder: the module that forwards, the module that
# imports the forwarded export, and the program that asks GetProcAddress for it.
API_SETS = [
    (STATIC, [("", "hosta.dll"), ("imps.dll", "hostb.dll")]),
    (DELAY, [("", "hosta.dll"), ("impd.dll", "hostb.dll"), (PROBE, "hostc.dll")]),
    (FORWARD, [("", "hosta.dll"), ("fwda.dll", "hostb.dll"), ("impf.dll", "hostc.dll"),
               (PROBE, "hostd.dll")]),
]

# (binary as built, name it is loaded under, question, the Import that the answer is about).
CASES = {
    "static": ("imps.dll", "imps.dll", "call:imps.dll", "import", STATIC),
    "static-default": ("imps.dll", "impt.dll", "call:impt.dll", "import", STATIC),
    "delay": ("impd.dll", "impd.dll", "call:impd.dll", "delay", DELAY),
    "delay-default": ("impd.dll", "impe.dll", "call:impe.dll", "delay", DELAY),
    "forward": ("fwda.dll", "fwda.dll", "proc:fwda.dll:probe_target", "forward", FORWARD),
    "forward-default": ("fwda.dll", "fwdb.dll", "proc:fwdb.dll:probe_target", "forward",
                        FORWARD),
}
# impf.dll's import of fwda.dll's forwarded export: bound with impf.dll as the importer, which
# fwda.dll's own file cannot show.
IMPORTED_FORWARDER = "call:impf.dll"
QUESTIONS = [case[2] for case in CASES.values()] + [IMPORTED_FORWARDER]


def wine_module(arch):
    folder = f"/{LIBRARY_FOLDER[arch]}/"
    found = [m for m in setting("APISET_WINE_SCHEMA_MODULES").split(":") if folder in m]
    if len(found) != 1:
        raise RuntimeError(f"no single Wine schema module in a {folder} folder: {found}")
    return Path(found[0])


def transplant(module, space):
    """A copy of Wine's module with space in place of its namespace, so that Wine takes it."""
    image = bytearray(module.read_bytes())
    pe = struct.unpack_from("<I", image, 60)[0]
    sections, = struct.unpack_from("<H", image, pe + 6)
    optional, = struct.unpack_from("<H", image, pe + 20)
    for k in range(sections):
        header = pe + 24 + optional + 40 * k
        if image[header:header + 8].rstrip(b"\0") == b".apiset":
            virtual_size, _, raw_size, raw = struct.unpack_from("<IIII", image, header + 8)
            assert len(space) <= min(virtual_size, raw_size), "the namespace does not fit"
            image[raw:raw + raw_size] = bytes(raw_size)
            image[raw:raw + len(space)] = space
            return bytes(image)
    raise AssertionError(f"{module} has no .apiset section")


def schema_module(arch):
    built = schema_bytes.win10([(name, values, 0) for name, values in API_SETS], hash_table=True)
    space = built.image[built.base:built.base + built.size]
    module = WORK / f"{arch}-apisetschema.dll"
    module.write_bytes(transplant(wine_module(arch), space))
    return module


def refused():
    if os.geteuid() != 0:
        return "bind-mounting a module over Wine's needs root"
    run = subprocess.run(["unshare", "-m", "--propagation", "private", "true"],
                         capture_output=True, text=True)
    return f"unshare -m is refused: {run.stderr.strip()}" if run.returncode else None


def file_name(path):
    return path.replace("/", "\\").rsplit("\\", 1)[-1].lower()


@pytest.fixture(scope="session")
def answers():
    """{arch: {question: answer}}: each question asked in a process of its own, all under one wine
    server that sees each architecture's schema module of ours in place of Wine's."""
    why = refused()
    if why:
        pytest.skip(why)
    shutil.rmtree(WORK, ignore_errors=True)
    script, outputs, modules = [], {}, {}
    for arch in ARCHITECTURES:
        app = WORK / arch
        app.mkdir(parents=True)
        built = PROBES / arch
        for name in (PROBE, "imps.dll", "impd.dll", "fwda.dll", "impf.dll"):
            shutil.copyfile(built / name, app / name)
        for copy, original in (("impt.dll", "imps.dll"), ("impe.dll", "impd.dll"),
                               ("fwdb.dll", "fwda.dll")):
            shutil.copyfile(built / original, app / copy)
        # Wine's LoadLibrary looks for an API set's host in the system directory only.
        system = Path(setting("WINEPREFIX")) / "drive_c" / "windows" / SYSTEM_FOLDER[arch]
        for host in HOSTS:
            shutil.copyfile(built / "probe_target.dll", system / host)
        modules[arch] = schema_module(arch)
        script.append(f"mount --bind '{modules[arch]}' '{wine_module(arch)}'")
        for k, question in enumerate(QUESTIONS):
            output = WORK / f"{arch}-{k}.answer"
            script.append(f"(cd '{app}' && wine '{app / PROBE}' '{question}') >'{output}'")
            outputs[(arch, question)] = output
    script += ["wineserver -k || true", "wineserver -w"]
    subprocess.run(["wineserver", "-k"], stderr=subprocess.DEVNULL, check=False)
    subprocess.run(["wineserver", "-w"], check=True)
    # A probe that faults ends at once rather than waiting on Wine's debugger.
    overrides = ";".join(filter(None, [os.environ.get("WINEDLLOVERRIDES"), "winedbg.exe="]))
    run = subprocess.run(["unshare", "-m", "--propagation", "private", "sh", "-ec",
                          "\n".join(script)], stdin=subprocess.DEVNULL, capture_output=True,
                         text=True, timeout=240, env={**os.environ, "WINEDLLOVERRIDES": overrides})
    assert run.returncode == 0, f"the probe run failed: {run.stderr}"
    result = {arch: {} for arch in ARCHITECTURES}
    for (arch, question), output in outputs.items():
        asked, _, answer = output.read_text(encoding="utf-8").rstrip("\n").partition("\t")
        assert asked == question, f"{arch} {question}: no answer but {asked!r}"
        result[arch][question] = answer
    return result, modules


def imported(resolver, arch, binary, loaded_as, kind, api_set):
    found = [i for i in resolver.imports(PROBES / arch / binary, importer=loaded_as)
             if i.kind == kind and i.name.lower().startswith(api_set)]
    assert len(found) == 1, found
    return found[0]


@pytest.mark.parametrize("arch", ARCHITECTURES)
@pytest.mark.parametrize("case", list(CASES))
def test_imports_host_is_the_module_wine_bound(answers, arch, case):
    by_arch, modules = answers
    binary, loaded_as, question, kind, api_set = CASES[case]
    answer = by_arch[arch][question]
    assert not answer.startswith("error"), f"{question}: {answer}"
    found = imported(apiset_table.Resolver(modules[arch]), arch, binary, loaded_as, kind, api_set)
    assert found.host == file_name(answer), (case, found, answer)


@pytest.mark.parametrize("arch", ARCHITECTURES)
def test_a_forwarder_imported_by_a_module_is_bound_for_that_module(answers, arch):
    """The forwarder's API set resolved with the importing module as the importer is what Wine
    bound; imports() of the forwarding module, which cannot know its importers, gives the default
    host instead, and the fixture gives the two different hosts."""
    by_arch, modules = answers
    answer = file_name(by_arch[arch][IMPORTED_FORWARDER])
    resolver = apiset_table.Resolver(modules[arch])
    forwarder = imported(resolver, arch, "fwda.dll", "fwda.dll", "forward", FORWARD)
    assert resolver.resolve(forwarder.name, "impf.dll") == answer
    assert forwarder.host != answer


@pytest.mark.parametrize("arch", ARCHITECTURES)
def test_only_a_static_import_takes_its_module_as_the_importer(answers, arch):
    """What tells the rules apart in the fixture: each kind's module and the probe program name
    hosts of their own, and only the static import's own host was bound; a delay load and a
    forwarder reached through GetProcAddress got the default host."""
    by_arch, _ = answers
    hosts = {case: file_name(by_arch[arch][CASES[case][2]]) for case in CASES}
    values = {name: dict(pairs) for name, pairs in API_SETS}
    assert hosts["static"] == values[STATIC]["imps.dll"] != values[STATIC][""], hosts
    for case, api_set in (("delay", DELAY), ("forward", FORWARD)):
        assert hosts[case] == values[api_set][""], (case, hosts)
        own = values[api_set][CASES[case][1]], values[api_set][PROBE]
        assert hosts[case] not in own, (case, hosts)
