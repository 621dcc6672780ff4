"""python3 -m apiset_table resolve and diff: their output, their statuses, and standard input."""

import json
import subprocess
import sys

import pytest

import apiset_table
import apiset_table.__main__ as cli
import schema_bytes
from apiset_table._compare import compare, read, table_lines

MODULE = bytes(schema_bytes.win10([
    ("api-ms-win-core-file-l1-2-4", [("", "kernelbase.dll")], 0),
    ("api-ms-win-imp-l1-1-0", [("", "default.dll"), ("impa.dll", "a.dll")], 0),
    ("ext-ms-win-none-l1-1-0", [], 0),
], hash_table=True).image)
NEWER = bytes(schema_bytes.win10([
    ("api-ms-win-core-file-l1-2-4", [("", "kernel32.dll")], 0),
    ("api-ms-win-new-l1-1-0", [("", "new.dll")], 0),
], hash_table=True).image)


def run(*args, stdin=b"", stdout=subprocess.PIPE):
    return subprocess.run([sys.executable, "-m", "apiset_table", *map(str, args)], input=stdin,
                          stdout=stdout, stderr=subprocess.PIPE, check=False)


@pytest.fixture
def module(tmp_path):
    path = tmp_path / "apisetschema.dll"
    path.write_bytes(MODULE)
    return path


def test_resolve_prints_each_name_and_says_why_one_does_not_resolve(module):
    done = run("resolve", module, "api-ms-win-core-file-l1-2-0.dll", "kernel32.dll",
               "ext-ms-win-none-l1-1-0")
    assert done.returncode == 4
    assert done.stdout == (b"api-ms-win-core-file-l1-2-0.dll => kernelbase.dll\n"
                           b"kernel32.dll => \next-ms-win-none-l1-1-0 => \n")
    assert done.stderr.decode().splitlines() == [
        "apiset_table: kernel32.dll: not an API set name",
        "apiset_table: ext-ms-win-none-l1-1-0: no host"]


@pytest.mark.parametrize("importer, host", [(None, "default.dll"), ("C:\\x\\IMPA.DLL", "a.dll")])
def test_resolve_takes_names_from_standard_input_and_an_importer(module, importer, host):
    options = ["--importer", importer] if importer else []
    done = run("resolve", *options, module, stdin=b"api-ms-win-imp-l1-1-0\r\napi-ms-win-imp-l1-1-9\n")
    assert (done.returncode, done.stderr) == (0, b"")
    assert done.stdout.decode().splitlines() == [
        f"api-ms-win-imp-l1-1-0 => {host}", f"api-ms-win-imp-l1-1-9 => {host}"]


@pytest.mark.parametrize("arguments", [
    ["--importer", "impa.dll", "{module}", "api-ms-win-imp-l1-1-0"],
    ["{module}", "--importer", "impa.dll", "api-ms-win-imp-l1-1-0"],
    ["{module}", "api-ms-win-imp-l1-1-0", "--importer", "impa.dll"],
], ids=["before", "between", "after"])
def test_resolve_takes_its_options_anywhere(module, arguments):
    done = run("resolve", *[a.format(module=module) for a in arguments])
    assert (done.returncode, done.stderr) == (0, b"")
    assert done.stdout == b"api-ms-win-imp-l1-1-0 => a.dll\n"


# Lines end at LF and CR LF only; blank ones are skipped. A form feed, U+0085, U+2028 or a lone CR
# stay in the name, after its last hyphen, where they leave the key as it is.
@pytest.mark.parametrize("given, names", [
    (b"api-ms-win-imp-l1-1-0\x0c\xc2\x85\xe2\x80\xa8x\r\n",
     ["api-ms-win-imp-l1-1-0\x0c\x85\u2028x"]),
    (b"api-ms-win-imp-l1-1-0\rx\r\r\n", ["api-ms-win-imp-l1-1-0\rx\r"]),
    (b"\n\r\napi-ms-win-imp-l1-1-0\n\n\r\n\napi-ms-win-imp-l1-1-9", 
     ["api-ms-win-imp-l1-1-0", "api-ms-win-imp-l1-1-9"]),
    (b"\n\r\n\n", []),
], ids=["other-line-breaks", "lone-carriage-returns", "blank-lines", "only-blank-lines"])
def test_resolve_reads_standard_input_by_its_line_ends(module, given, names):
    done = run("resolve", module, stdin=given)
    assert (done.returncode, done.stderr) == (0, b"")
    assert done.stdout == "".join(f"{name} => default.dll\n" for name in names).encode()


@pytest.mark.parametrize("given", [
    b"a\r\nb\n\r\n\nc\r\r\nd\re",
    "\u00e9\u20ac\U0001f600\n\u2028x\n".encode() + b"\xff\xe2\x82\n\xe2\x82\xac",
    b"\n\n\r\n", b"no line end", b"a\n\r", b"",
], ids=["line-ends", "utf-8-and-not", "blank", "one-line", "a-lone-cr-last", "empty"])
def test_standard_input_in_any_pieces_gives_the_names_of_the_whole(given):
    """Where a read ends is the pipe's choice: inside CR LF, a UTF-8 sequence or a blank line, at
    either end; the names are those of the whole, in runs of whole lines."""
    whole = cli.input_lines(given)
    for first in range(len(given) + 1):
        for second in range(first, len(given) + 1):
            pieces = [given[:first], given[first:second], given[second:]]
            runs = list(cli.input_names(p for p in pieces if p))
            assert [name for run in runs for name in run] == whole, pieces


@pytest.mark.parametrize("runs", [[], [[]], [["n"] * 3] * 3, [["n"] * 4097], [["n"] * 4095, ["n"]],
                                  [["n"]] * 8193], ids=["none", "empty", "short", "one-over",
                                                       "exactly-one", "one-name-each"])
def test_names_go_in_blocks_of_4096_whatever_their_runs(runs):
    names = [name for run in runs for name in run]
    blocks = list(cli.name_blocks(runs))
    assert [name for block in blocks for name in block] == names
    assert [len(block) for block in blocks] == [
        min(cli.RESOLVE_BLOCK, len(names) - start)
        for start in range(0, len(names), cli.RESOLVE_BLOCK)]


def test_resolve_keeps_the_order_of_names_and_reasons_across_blocks(module):
    from apiset_table.__main__ import RESOLVE_BLOCK
    cases = [("api-ms-win-core-file-l1-2-{}", "kernelbase.dll", None),
             ("x{}.dll", "", "not an API set name"), ("ext-ms-win-none-l1-1-{}", "", "no host")]
    names, lines, reasons = [], [], []
    for k in range(2 * RESOLVE_BLOCK + 5):
        name, host, why = cases[k % len(cases)] if k % 7 else cases[0]
        names.append(name.format(k))
        lines.append(f"{names[-1]} => {host}\n")
        if why:
            reasons.append(f"apiset_table: {names[-1]}: {why}")
    done = run("resolve", module, stdin="".join(n + "\n" for n in names).encode())
    assert done.returncode == 4
    assert done.stdout.decode() == "".join(lines)
    assert done.stderr.decode().splitlines() == reasons


def test_resolve_statuses_of_the_module_and_the_output(module, tmp_path):
    broken = tmp_path / "broken.dll"
    broken.write_bytes(b"MZ")
    done = run("resolve", broken, "api-ms-win-core-file-l1-2-4")
    assert (done.returncode, done.stdout) == (1, b"")
    assert done.stderr.decode().startswith(f"apiset_table: {broken}: ")
    with open("/dev/full", "wb") as full:
        done = run("resolve", module, "api-ms-win-core-file-l1-2-4", stdout=full)
    assert done.returncode == 3
    done = run("resolve", "-", stdin=MODULE)
    assert done.returncode == 2


def test_diff_is_the_comparison_as_json_and_as_lines(module, tmp_path):
    newer = tmp_path / "newer.dll"
    newer.write_bytes(NEWER)
    expected = compare(read(MODULE), read(NEWER))
    done = run("diff", module, newer)
    assert (done.returncode, done.stderr) == (0, b"")
    assert json.loads(done.stdout) == json.loads(json.dumps(expected))
    done = run("diff", "--table", "-", newer, stdin=MODULE)
    assert (done.returncode, done.stderr) == (0, b"")
    assert done.stdout.decode().splitlines() == table_lines(expected)
    assert expected["counts"] == {"added": 1, "removed": 2, "rehosted": 1}
    done = run("diff", module, tmp_path / "missing.dll")
    assert (done.returncode, done.stdout) == (1, b"")
    # Each file's failure is said, the first's too.
    done = run("diff", tmp_path / "gone.dll", tmp_path / "missing.dll")
    assert (done.returncode, done.stdout) == (1, b"")
    assert [line.split(":")[1].strip() for line in done.stderr.decode().splitlines()] == [
        str(tmp_path / "gone.dll"), str(tmp_path / "missing.dll")]


def test_diff_takes_each_line_as_the_table_gives_it(tmp_path):
    # x refers to y and to z, y to w: the table gives x z's host, the same as a module where x has
    # z.dll of its own; a different host is a change.
    chain = tmp_path / "chain.dll"
    chain.write_bytes(bytes(schema_bytes.win7([
        ("x-l1-1-0", 2), ("x-l1-1-0", 3), ("y-l1-1-0", 4), ("z-l1-1-0", "z.dll"),
        ("w-l1-1-0", "w.dll")]).image))
    for host, lines in [("z.dll", []), ("w.dll", ["~ x-l1-1-0 => w.dll (was z.dll)"])]:
        direct = tmp_path / f"direct-{host}"
        direct.write_bytes(bytes(schema_bytes.win7([
            ("x-l1-1-0", host), ("y-l1-1-0", "w.dll"), ("z-l1-1-0", "z.dll"),
            ("w-l1-1-0", "w.dll")]).image))
        done = run("diff", "--table", chain, direct)
        assert (done.returncode, done.stderr, done.stdout.decode().splitlines()) == (0, b"", lines)
        done = run("diff", chain, direct)
        assert json.loads(done.stdout)["counts"]["rehosted"] == len(lines)
