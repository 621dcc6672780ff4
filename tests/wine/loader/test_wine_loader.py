"""Wine's loader as a black box: which module LoadLibraryW loads for an API set name, compared
with apiset_table.Resolver on the same schema module.

The probe (loader_probe.c) runs under Wine, all names of a schema module and architecture under
one wine server, a few hundred to a process. Its answer for a name is the file name of the module
loaded, or an error code. So that an answer says unambiguously whether a name was redirected, every
host that a module names is made loadable first: a host the prefix lacks gets a stand-in
(probe_host.c) under its name. Then error 126 means the name was not redirected and no file of that
name exists, a loaded module of the name's own file name means the same, and any other module is
the host it was redirected to. An importer (probe_importer.c, under the names impa.dll, impb.dll
and impc.dll) tells which host its import of an API set was bound to.

Wine reads the schema module from its library directory, in the wine server. A module of the
test's own is bind-mounted over Wine's in a private mount namespace, with a wine server started
there and stopped before the namespace ends; this needs root.
"""

import os
import shutil
import struct
import subprocess
import sys
from dataclasses import dataclass
from itertools import permutations
from pathlib import Path

import pytest

import apiset_table

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "python"))
import schema_bytes  # noqa: E402


def setting(name):
    value = os.environ.get(name)
    if not value:
        raise RuntimeError(f"{name} is not set; CTest sets it (tests/wine/loader/CMakeLists.txt)")
    return value


PREFIX = Path(setting("WINEPREFIX"))
PROBES = Path(setting("APISET_LOADER_PROBES"))
WORK = Path(setting("APISET_LOADER_WORK"))
IMPORT = setting("APISET_LOADER_IMPORT")  # the API set that probe_importer.dll imports from
ARCHITECTURES = setting("APISET_LOADER_ARCHITECTURES").split(":")
# Each architecture's folder of Wine's library directory, and its system directory in the prefix.
LIBRARY_FOLDER = {"x86_64": "x86_64-windows", "i686": "i386-windows"}
SYSTEM_FOLDER = {"x86_64": "system32", "i686": "syswow64"}
STAND_IN_HOSTS = tuple(f"host{letter}.dll" for letter in "abcdefgh")
IMPORTERS = ("impa.dll", "impb.dll", "impc.dll")
ERROR_MOD_NOT_FOUND = 126


def wine_module(arch):
    folder = f"/{LIBRARY_FOLDER[arch]}/"
    found = [m for m in setting("APISET_WINE_SCHEMA_MODULES").split(":") if folder in m]
    if len(found) != 1:
        raise RuntimeError(f"no single Wine schema module in a {folder} folder: {found}")
    return Path(found[0])


@dataclass(frozen=True)
class Answer:
    module: str | None = None  # lower-case file name of the module loaded
    dependency: str | None = None  # of the module an importer's import was bound to
    error: int | None = None

    def __str__(self):
        if self.error is not None:
            return f"error {self.error}"
        return self.module + (f" (import bound to {self.dependency})" if self.dependency else "")


def file_name(path):
    return path.replace("/", "\\").rsplit("\\", 1)[-1].lower()


def parse(line):
    name, _, rest = line.partition("\t")
    fields = rest.split("\t")
    if fields[0].startswith("error "):
        return name, Answer(error=int(fields[0][len("error "):]))
    dependency = file_name(fields[1]) if len(fields) > 1 else None
    return name, Answer(module=file_name(fields[0]), dependency=dependency)


def unique(names):
    return list(dict.fromkeys(names))


def stop_server():
    subprocess.run(["wineserver", "-k"], stderr=subprocess.DEVNULL, check=False)
    subprocess.run(["wineserver", "-w"], check=True)


# Names per probe process. A 32-bit process that has loaded and freed some hundreds of Wine's
# modules begins to fail loads with error 998 (ERROR_NOACCESS), so each process gets a share.
CHUNK = 200


def run_probes(jobs, mounts, label):
    """Runs the probe on each (arch, names) job, CHUNK names per process, all under one fresh wine
    server that sees each (fixture, target) of mounts bind-mounted; one {name: Answer} per job."""
    WORK.mkdir(parents=True, exist_ok=True)
    script = [f"mount --bind '{fixture}' '{target}'" for fixture, target in mounts]
    outputs = []
    for k, (arch, names) in enumerate(jobs):
        files = []
        for c in range(0, len(names), CHUNK):
            stem = WORK / f"{label}-{k}-{c // CHUNK}"
            names_file, answers_file = Path(f"{stem}.names"), Path(f"{stem}.answers")
            names_file.write_text("".join(n + "\n" for n in names[c:c + CHUNK]), encoding="utf-8")
            script.append(f"wine '{WORK / arch / 'loader_probe.exe'}' <'{names_file}' "
                          f">'{answers_file}'")
            files.append(answers_file)
        outputs.append((names, files))
    script += ["wineserver -k || true", "wineserver -w"]
    command = ["sh", "-ec", "\n".join(script)]
    if mounts:
        command = ["unshare", "-m", "--propagation", "private"] + command
    stop_server()
    # A probe that faults ends at once rather than waiting on Wine's debugger.
    overrides = ";".join(filter(None, [os.environ.get("WINEDLLOVERRIDES"), "winedbg.exe="]))
    run = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                         timeout=240, env={**os.environ, "WINEDLLOVERRIDES": overrides})
    assert run.returncode == 0, f"the probe run failed: {run.stderr}"
    results = []
    for names, files in outputs:
        answers = dict(parse(line) for answers_file in files
                       for line in answers_file.read_text(encoding="utf-8").splitlines())
        assert list(answers) == names, "the probe left out names or added some"
        results.append(answers)
    return results


def probe(jobs, mounts=(), label="probe"):
    """run_probes, then once more for each name that failed otherwise than with error 126, alone
    in a process of its own, so that no answer depends on what the process loaded before."""
    jobs = [(arch, unique(names)) for arch, names in jobs]
    results = run_probes(jobs, mounts, label)
    singles = [(k, arch, name) for k, ((arch, _), answers) in enumerate(zip(jobs, results))
               for name, answer in answers.items()
               if answer.error not in (None, ERROR_MOD_NOT_FOUND)]
    if singles:
        again = run_probes([(arch, [name]) for _, arch, name in singles], mounts, label + "-again")
        for (k, _, name), answers in zip(singles, again):
            results[k][name] = answers[name]
    return results


def system_directory(arch):
    return PREFIX / "drive_c" / "windows" / SYSTEM_FOLDER[arch]


def install_stand_ins(arch, hosts):
    for host in hosts:
        shutil.copyfile(PROBES / arch / "probe_host.dll", system_directory(arch) / host)


@pytest.fixture(scope="session")
def app_directories():
    """Each architecture's probe beside copies of the importer under the importers' names."""
    shutil.rmtree(WORK, ignore_errors=True)
    for arch in ARCHITECTURES:
        directory = WORK / arch
        directory.mkdir(parents=True)
        shutil.copyfile(PROBES / arch / "loader_probe.exe", directory / "loader_probe.exe")
        for importer in IMPORTERS:
            shutil.copyfile(PROBES / arch / "probe_importer.dll", directory / importer)
        install_stand_ins(arch, STAND_IN_HOSTS)
    return WORK


def hosts_of(schema):
    return sorted({host.lower() for entry in schema.entries for _, host in entry.values if host})


@pytest.fixture(scope="session")
def wine_hosts(app_directories):
    """Every host that Wine's modules name, loadable in the prefix: what each loads as itself."""
    hosts = {arch: hosts_of(apiset_table.read_schema(wine_module(arch))) for arch in ARCHITECTURES}
    first = probe([(arch, hosts[arch]) for arch in ARCHITECTURES])
    for arch, answers in zip(ARCHITECTURES, first):
        install_stand_ins(arch, [h for h, a in answers.items() if a.error == ERROR_MOD_NOT_FOUND])
    return dict(zip(ARCHITECTURES, probe([(arch, hosts[arch]) for arch in ARCHITECTURES])))


def own_file_name(name):
    """The file that LoadLibraryW looks for when it does not redirect name, which ends at its first
    NUL."""
    base = file_name(name.split("\0", 1)[0])
    return base if "." in base else base + ".dll"


def not_redirected(name, answer):
    return answer.error == ERROR_MOD_NOT_FOUND or answer.module == own_file_name(name)


def variants(name):
    """Queries made of a stored API set name: exact, upper case, without and with ".dll", with
    another last number and with another middle number."""
    stem = name[:-4] if name.lower().endswith(".dll") else name
    queries = [stem + ".dll", (stem + ".dll").upper(), stem]
    parts = stem.split("-")
    if len(parts) >= 3 and parts[-1].isdigit():
        queries.append("-".join(parts[:-1] + [str(int(parts[-1]) + 9)]) + ".dll")
    if len(parts) >= 3 and parts[-2].isdigit():
        queries.append("-".join(parts[:-2] + [str(int(parts[-2]) + 1), parts[-1]]) + ".dll")
    return queries


# Names that are no API set names, or are unknown ones, or take the key's end apart, for any
# module: a sample API set name of the module is put in for {}.
EXTRA_NAMES = (
    "kernel32.dll", "KERNEL32", "ntdll", "apiset-probe-absent.dll", "api.dll", "api-.dll",
    "ext-.dll", "ext-ms-win-probe-unknown-l1-1-0.dll", "EXT-MS-WIN-PROBE-UNKNOWN-L1-1-0",
    "api-ms-win-probe-unknown-l1-1-0.dll", "sub\\{}.dll", "sub/{}.dll", ".\\{}.dll",
    "c:\\windows\\system32\\{}.dll", "x{}.dll", "{}-extra.dll", "{}.txt", "{}.dll.dll",
    "{}-.dll", "{}-", " {}.dll",
    # A name ends at its first NUL, as LoadLibraryW's string does.
    "{}\0-x.dll", "{}\0\\x.dll", "\0{}.dll",
)


def queries_for(names):
    """Queries of API set names (a module's, as read_schema reads them, or as a fixture stores
    them)."""
    queries = [q for name in names for q in variants(name)]
    sample = names[0] if names else "api-ms-win-probe-l1-1-0"
    return unique(queries + [extra.replace("{}", sample) for extra in EXTRA_NAMES])


def compare(resolver, answers, importer_answers=()):
    """Disagreements of Wine's answers with the resolver's, and the count of agreements."""
    wrong = []
    for name, answer in answers.items():
        host = resolver.resolve(name)
        agree = answer.module == host.lower() if host else not_redirected(name, answer)
        if not agree:
            wrong.append(f"{name!r}: Wine {answer}, Resolver {host or resolver.why(name)}")
    for importer, answer in importer_answers:
        host = resolver.resolve(IMPORT + ".dll", importer)
        # Unresolved, the import finds no module, and the importer does not load.
        agree = (answer.dependency == host.lower() if host else
                 answer == Answer(error=ERROR_MOD_NOT_FOUND))
        if not agree:
            wrong.append(f"{IMPORT} imported by {importer}: Wine {answer}, Resolver "
                         f"{host or resolver.why(IMPORT + '.dll', importer)}")
    total = len(answers) + len(importer_answers)
    return wrong, total - len(wrong)


def record(label, answers, resolver=None):
    """Wine's answers, and the resolver's beside them when given, kept in the work folder for a
    look."""
    def line(name, answer):
        if resolver is None:
            return f"{name}\t{answer}\n"
        return f"{name}\t{answer}\t{resolver.resolve(name) or resolver.why(name)}\n"
    with open(WORK / f"{label}.tsv", "w", encoding="utf-8") as out:
        out.writelines(line(name, answer) for name, answer in answers.items())


def report(label, wrong, agreed):
    line = f"{label}: {agreed} of {agreed + len(wrong)} answers agree"
    print(line)
    with open(WORK / "agreement.txt", "a", encoding="utf-8") as out:
        out.write(line + "\n")
    assert not wrong, f"{label}: {len(wrong)} disagreements:\n" + "\n".join(wrong[:40])


@pytest.mark.parametrize("arch", ARCHITECTURES)
def test_probe_loads_modules_by_file_name(arch, app_directories):
    [answers] = probe([(arch, ["kernel32.dll", "KERNEL32", "hosta.dll", "impa.dll",
                               "apiset-probe-absent.dll"])])
    assert answers["kernel32.dll"] == Answer(module="kernel32.dll")
    assert answers["KERNEL32"] == Answer(module="kernel32.dll")
    assert answers["hosta.dll"] == Answer(module="hosta.dll")
    # Wine's own modules have no such API set, so the importer's import finds no module.
    assert answers["impa.dll"] == Answer(error=ERROR_MOD_NOT_FOUND)
    assert answers["apiset-probe-absent.dll"] == Answer(error=ERROR_MOD_NOT_FOUND)


@pytest.mark.parametrize("arch", ARCHITECTURES)
def test_every_host_of_wines_module_loads_as_itself(arch, wine_hosts):
    wrong = {h: str(a) for h, a in wine_hosts[arch].items() if a.module != h}
    assert wine_hosts[arch] and not wrong


@pytest.mark.parametrize("arch", ARCHITECTURES)
def test_wine_agrees_on_its_own_module(arch, wine_hosts):
    module = wine_module(arch)
    schema = apiset_table.read_schema(module)
    [answers] = probe([(arch, queries_for([e.name for e in schema.entries]))],
                      label=f"wine-{arch}")
    # Whatever the resolver says, a redirected name loads one of the module's hosts.
    hosts = set(hosts_of(schema))
    strays = {n: str(a) for n, a in answers.items() if not not_redirected(n, a) and
              a.module not in hosts}
    assert not strays, strays
    record(f"wine-{arch}", answers)
    wrong, agreed = compare(apiset_table.Resolver(module), answers)
    report(f"wine-{arch}", wrong, agreed)


# Modules of the test's own, in the layout of Windows 10 and 11: (name, [(importer, host)]), or
# (name, values, hashed) with the hash and HashedLength over the name's first `hashed` characters
# in place of the name up to its last hyphen.
FIXTURES = {
    # Values after the first are searched in order for the importer's whole file name, case aside.
    "importers": [
        (IMPORT, [("", "hosta.dll"), ("impa", "hostc.dll"), ("impb.dll", "hostd.dll"),
                  ("IMPA.DLL", "hostb.dll"), ("impa.dll", "hostc.dll")]),
        ("api-ms-win-probe-other-l1-1-0", [("", "hostd.dll"), ("impa.dll", "hostc.dll")]),
        # LoadLibraryW has no importer, not even the program that calls it.
        ("api-ms-win-probe-caller-l1-1-0", [("", "hosta.dll"), ("loader_probe.exe", "hostc.dll")]),
    ],
    # An importer of its own, and none for anyone else.
    "importer-only": [(IMPORT, [("", ""), ("impb.dll", "hostb.dll")])],
    # An importer's value without a host; an importer's name in value 0, and none in value 1.
    "importer-empty": [(IMPORT, [("", "hosta.dll"), ("impa.dll", ""), ("impa.dll", "hostb.dll")])],
    "importer-order": [(IMPORT, [("impa.dll", "hosta.dll"), ("", "hostb.dll"),
                                 ("impb.dll", "hostc.dll")])],
    "names": [
        ("api-ms-win-probe-one-l1-1-0", [("", "hosta.dll")]),
        ("API-MS-WIN-PROBE-UPPER-L2-3-4", [("", "hostb.dll")]),
        ("ext-ms-win-probe-ext-l1-1-0", [("", "hostc.dll")]),
        ("api-ms-win-probe-empty-l1-1-0", [("", "")]),
        ("api-ms-win-probe-novalue-l1-1-0", []),
        ("probe-plain-l1-1-0", [("", "hostd.dll")]),
        ("api-ms-win-probe-\u00e9t\u00e9-l1-1-0", [("", "hostd.dll")]),
        ("api-ms-win-probe-host-case-l1-1-0", [("", "HostB.DLL")]),
        ("api-nohyphen", [("", "hosta.dll")]),
    ],
    # The lookup goes by what the entry's hash covers, not by its name.
    "hashed-length": [
        ("api-ms-win-probe-long-l1-1-0", [("", "hosta.dll")], len("api-ms-win-probe")),
        ("api-ms-win-probe-wide-l1-1-0", [("", "hostb.dll")], len("api-ms-win-probe-wide-l1-1-0")),
    ],
}
# The hash factor of a module, where not 31: the module's own is the one used.
HASH_FACTORS = {"names": 37}
# The names of each fixture's queries are the stored names' variants and these.
FIXTURE_EXTRA_NAMES = {
    "names": ["API-MS-WIN-PROBE-\u00c9T\u00c9-L1-1-0.dll", "api-ms-win-probe-one-l1-1-0.DLL",
              "api-nohyphen.dll", "api-nohyphen-x.dll", "api-.dll", "API-MS-WIN-PROBE-ONE-L1-1",
              "api-ms-win-probe-one-l1-1\0-0.dll", "api-ms-win-probe-one-l1-1-\0"],
    "hashed-length": ["api-ms-win-probe-x.dll", "API-MS-WIN-PROBE-.dll",
                      "api-ms-win-probe-wide-l1-1-0-x.dll", "api-ms-win-probe-wide-l1-1-0.dll"],
}


def namespace(api_sets, factor=31, arrange=None, edit=None):
    """The namespace that schema_bytes.win10 lays out, with a hash table behind it: the hash of
    each name up to its last hyphen, ASCII folded to lower case. The table's (hash, entry) rows
    ascend, or are as arrange makes them of the ascending ones; edit, when given, changes the
    finished namespace (a bytearray) in place."""
    built = schema_bytes.win10([(entry[0], entry[1], 0) for entry in api_sets])
    space = bytearray(built.image[built.base:built.base + built.size])
    hashes = []
    for i, (name, _, *hashed) in enumerate(api_sets):
        key = name[:hashed[0]] if hashed else name[:name.rfind("-")] if "-" in name else name
        h = 0
        for c in key:
            h = (h * factor + (ord(c) | 0x20 if "A" <= c <= "Z" else ord(c))) & 0xFFFFFFFF
        entry = schema_bytes.W10_HEADER + schema_bytes.W10_ENTRY * i
        struct.pack_into("<I", space, entry + 12, len(schema_bytes.units(key)))  # HashedLength
        hashes.append((h, i))
    table = len(space)
    rows = sorted(hashes)
    for h, i in arrange(rows) if arrange else rows:
        space += struct.pack("<II", h, i)
    struct.pack_into("<I", space, schema_bytes.W10_SIZE, len(space))
    struct.pack_into("<II", space, 20, table, factor)  # hash table offset and factor
    if edit:
        edit(space)
    return bytes(space)


def transplant(module, space):
    """A copy of Wine's module with space in place of its namespace, so that the image is one
    that Wine takes."""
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


def private_mounts_refused():
    if os.geteuid() != 0:
        return "bind-mounting a module over Wine's needs root"
    run = subprocess.run(["unshare", "-m", "--propagation", "private", "true"],
                         capture_output=True, text=True)
    if run.returncode:
        return f"unshare -m is refused: {run.stderr.strip()}"
    return None


def probe_own_modules(label, api_sets, extra_names=(), factor=31, arrange=None, edit=None,
                      faulting=lambda name: False):
    """Wine's answers with api_sets[arch] in place of each architecture's module, its hash table
    as namespace's arrange makes it and edit changes it, compared with the resolver on the same
    module. The names and importers that faulting picks are those whose lookup Wine's loader
    faults on, ending the probe: they are not probed, and the resolver must find their lookup
    out of range."""
    refused = private_mounts_refused()
    if refused:
        pytest.skip(refused)
    mounts, jobs, modules = [], [], []
    for arch in ARCHITECTURES:
        module = WORK / f"{label}-{arch}-apisetschema.dll"
        module.write_bytes(transplant(wine_module(arch),
                                      namespace(api_sets[arch], factor, arrange, edit)))
        mounts.append((module, wine_module(arch)))
        # From the fixture, not read_schema, which refuses a module with a field out of range.
        queries = unique(queries_for([entry[0] for entry in api_sets[arch]]) + list(extra_names))
        resolver = apiset_table.Resolver(module)
        faults = [(n, resolver.why(IMPORT + ".dll", n) if n in IMPORTERS else resolver.why(n))
                  for n in queries + list(IMPORTERS) if faulting(n)]
        assert all(why == "lookup out of range" for _, why in faults), faults
        jobs.append((arch, [n for n in queries + list(IMPORTERS) if not faulting(n)]))
        modules.append(module)
    results = probe(jobs, mounts, label)
    for arch, module, answers in zip(ARCHITECTURES, modules, results):
        record(f"{label}-{arch}", answers, apiset_table.Resolver(module))
    for arch, module, answers in zip(ARCHITECTURES, modules, results):
        importer_answers = [(i, answers.pop(i)) for i in IMPORTERS if not faulting(i)]
        wrong, agreed = compare(apiset_table.Resolver(module), answers, importer_answers)
        report(f"{label}-{arch}", wrong, agreed)


@pytest.mark.parametrize("label", list(FIXTURES))
def test_wine_agrees_on_a_module_of_our_own(label, app_directories):
    probe_own_modules(label, {arch: FIXTURES[label] for arch in ARCHITECTURES},
                      FIXTURE_EXTRA_NAMES.get(label, ()), HASH_FACTORS.get(label, 31))


def test_each_architecture_reads_its_own_module(app_directories):
    hosts = dict(zip(ARCHITECTURES, STAND_IN_HOSTS))
    probe_own_modules("architectures", {
        arch: [("api-ms-win-probe-arch-l1-1-0", [("", host)]),
               (f"api-ms-win-probe-only-{arch}-l1-1-0", [("", host)])]
        for arch, host in hosts.items()},
        [f"api-ms-win-probe-only-{arch}-l1-1-0.dll" for arch in ARCHITECTURES])


# Hash tables that are not as a module's generator writes them, in the layout of Windows 10 and
# 11: which names the loader still finds tells how it searches. The resolver's search: inclusive
# bounds (0 and count - 1), the middle rounded down, and on the first equal hash one comparison of
# the key with the name of the entry there, found or not.
def probe_sets(letters, name="api-ms-win-probe-{0}-l1-1-0"):
    """An API set a letter, named by the letter in name, in name order, each with the stand-in
    host of its letter."""
    return sorted((name.format(x), [("", f"host{x}.dll")]) for x in letters)


def colliding_sets(keys):
    """With HashFactor 1 a hash is the sum of the folded units: the keys, anagrams of each other,
    collide (hosts a, b, ... in name order), between an API set of a smaller hash (host e) and one
    of a larger (host f)."""
    sets = [(f"api-{k}-l1-1-0", [("", f"host{'abcd'[j]}.dll")]) for j, k in enumerate(sorted(keys))]
    smaller, larger = ("api-a-l1-1-0", [("", "hoste.dll")]), ("api-zzzz-l1-1-0", [("", "hostf.dll")])
    return [smaller] + sets + [larger]


def anagrams_absent(keys):
    """The names of the keys' anagrams that no API set has: the same hash, another name."""
    return [f"api-{''.join(p)}-l1-1-0.dll" for p in dict.fromkeys(permutations(keys[0]))
            if "".join(p) not in keys]


def reverse(rows):
    return rows[::-1]


def swap(a, b):
    def arrange(rows):
        rows = list(rows)
        rows[a], rows[b] = rows[b], rows[a]
        return rows
    return arrange


def wrong_hash(position, hash_of):
    def arrange(rows):
        rows = list(rows)
        rows[position] = (hash_of(rows[position][0]), rows[position][1])
        return rows
    return arrange


def equal_hashes_by_entry_descending(rows):
    return sorted(rows, key=lambda row: (row[0], -row[1]))


def index_rotated(rows):
    """Each row's hash with the entry of the next row: every hash names an entry of another."""
    return [(h, rows[(k + 1) % len(rows)][1]) for k, (h, _) in enumerate(rows)]


def ascending(rows):
    return all(a[0] < b[0] for a, b in zip(rows, rows[1:]))


def descending(rows):
    return all(a[0] > b[0] for a, b in zip(rows, rows[1:]))


def collide(count):
    """The shape of colliding_sets's table: count equal hashes between two others."""
    return lambda rows: ([r[0] for r in rows][1:-1] == [rows[1][0]] * count and
                         rows[0][0] < rows[1][0] < rows[-1][0])


@dataclass(frozen=True)
class HashTable:
    api_sets: list
    arrange: object = None  # namespace's arrange
    factor: int = 31
    extra_names: tuple = ()
    shape: object = None  # what the rows as written must be, for the fixture to be what it says


COLLIDING_KEYS = {2: ("ab", "ba"), 3: ("abc", "bca", "cab"), 4: ("abc", "acb", "bca", "cab")}
HASH_TABLES = {
    # Hashes descending: only the names that the search meets first at an equal hash are found.
    **{f"hash-reverse-{n}": HashTable(probe_sets("abcdefgh"[:n]), reverse, shape=descending)
       for n in (3, 4, 7, 8)},
    # Two rows swapped, each with its entry: the first and the last, two in the middle.
    "hash-swap-ends": HashTable(probe_sets("abcdefg"), swap(0, 6)),
    "hash-swap-middle": HashTable(probe_sets("abcdefgh"), swap(3, 4)),
    # One wrong hash, the order kept; one that is far too small for its place, in the middle.
    "hash-wrong-one": HashTable(probe_sets("abcdefg"), wrong_hash(2, lambda h: h + 1),
                                shape=ascending),
    "hash-wrong-low": HashTable(probe_sets("abcdefg"), wrong_hash(3, lambda h: 0)),
    # Equal hashes, in the order of their entries and in the reverse order.
    **{f"hash-collide-{n}{order}": HashTable(colliding_sets(keys), arrange, 1,
                                             tuple(anagrams_absent(keys)), collide(n))
       for n, keys in COLLIDING_KEYS.items()
       for order, arrange in (("", None), ("-descending", equal_hashes_by_entry_descending))},
    # Hashes ascending, and no row names the entry of its own position: found through the index.
    "hash-index-permuted": HashTable(
        probe_sets("abcdefg", "api-ms-win-probe-{0}{0}-l1-1-0"),
        shape=lambda rows: ascending(rows) and all(i != k for k, (_, i) in enumerate(rows))),
    # Hashes ascending, each naming the entry of another hash.
    "hash-index-rotated": HashTable(probe_sets("abcdefg"), index_rotated, shape=ascending),
}


def hash_rows(space):
    """The (hash, entry) rows of a namespace's hash table as they lie."""
    count, _, table = struct.unpack_from("<III", space, schema_bytes.W10_COUNT)
    return [struct.unpack_from("<II", space, table + 8 * k) for k in range(count)]


@pytest.mark.parametrize("label", [k for k, t in HASH_TABLES.items() if t.shape])
def test_broken_hash_table_is_as_described(label):
    fixture = HASH_TABLES[label]
    rows = hash_rows(namespace(fixture.api_sets, fixture.factor, fixture.arrange))
    assert sorted(i for _, i in rows) == list(range(len(fixture.api_sets)))
    assert fixture.shape(rows), rows


@pytest.mark.parametrize("label", list(HASH_TABLES))
def test_wine_agrees_on_a_broken_hash_table(label, app_directories):
    fixture = HASH_TABLES[label]
    probe_own_modules(label, {arch: fixture.api_sets for arch in ARCHITECTURES},
                      fixture.extra_names, fixture.factor, fixture.arrange)


# Modules with one field out of range, or a hashed length that is no whole number of units, in
# the layout of Windows 10 and 11. Entry 1 is the importers' API set, with a host of its own for
# impa.dll.
EDGE_SETS = [("api-ms-win-probe-a-l1-1-0", [("", "hosta.dll")]),
             (IMPORT, [("", "hostb.dll"), ("impa.dll", "hostc.dll")]),
             ("api-ms-win-probe-c-l1-1-0", [("", "hostd.dll")])]
IMPORT_KEY = IMPORT[:IMPORT.rfind("-")]


def entry_field(entry, field, value=None, change=0):
    """An edit that sets a field of an entry (offsets as schema_bytes names them), or changes it
    by change."""
    def edit(space):
        at = schema_bytes.W10_HEADER + schema_bytes.W10_ENTRY * entry + field
        struct.pack_into("<I", space, at,
                         value if value is not None else struct.unpack_from("<I", space, at)[0] +
                         change)
    return edit


def row_entry(entry, value):
    """An edit that makes the hash table's row of entry name another entry index."""
    def edit(space):
        count, _, table = struct.unpack_from("<III", space, schema_bytes.W10_COUNT)
        [row] = [k for k in range(count)
                 if struct.unpack_from("<I", space, table + 8 * k + 4)[0] == entry]
        struct.pack_into("<I", space, table + 8 * row + 4, value)
    return edit


def key_of(name):
    name = name.split("\0", 1)[0]
    return name[:name.rfind("-")].lower()


def reaching_entry_1(importers):
    """The names whose key is entry 1's, and importers among IMPORTERS."""
    return lambda name: name in importers if name in IMPORTERS else key_of(name) == IMPORT_KEY


HASHED_LENGTH = 12  # in an entry
NAME_OFFSET = schema_bytes.W10_NAME_OFFSET
VALUE_COUNT = schema_bytes.W10_VALUE_COUNT


@dataclass(frozen=True)
class Edge:
    edit: object
    faulting: object = lambda name: False


EDGES = {
    # HashedLength is in bytes; one byte more or less than the key's matches no name.
    "hashed-odd-longer": Edge(entry_field(0, HASHED_LENGTH, change=1)),
    "hashed-odd-shorter": Edge(entry_field(0, HASHED_LENGTH, change=-1)),
    # A hashed length past the raw data: a key of another length is not compared with it.
    "hashed-length-past": Edge(entry_field(1, HASHED_LENGTH, 0xFFFFFFF0)),
    # The name of the key's length past the raw data: Wine faults reading it.
    "name-past": Edge(entry_field(1, NAME_OFFSET, 0x7FFFFFF0), reaching_entry_1(IMPORTERS)),
    # An entry index one past the table: Wine reads what lies there, no entry of this name.
    "index-past-entries": Edge(row_entry(1, len(EDGE_SETS))),
    # An entry index far past the raw data: Wine faults reading the entry.
    "index-past": Edge(row_entry(1, 0x7FFFFFFF), reaching_entry_1(IMPORTERS)),
    # Values past the raw data: value 0 and impa.dll's value are read, and in range; the search
    # for another importer's value reads on past the raw data, where Wine faults.
    "value-count-past": Edge(entry_field(1, VALUE_COUNT, 0x10000000),
                             lambda name: name in ("impb.dll", "impc.dll")),
}


@pytest.mark.parametrize("label", list(EDGES))
def test_wine_agrees_on_a_field_out_of_range(label, app_directories):
    edge = EDGES[label]
    probe_own_modules(label, {arch: EDGE_SETS for arch in ARCHITECTURES}, edit=edge.edit,
                      faulting=edge.faulting)
