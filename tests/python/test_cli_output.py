"""python3 -m apiset_table where its output fails or waits, files that are no regular files or
that run out of memory, standard input, --version, and the subcommands' one output."""

import json
import os
import resource
import subprocess
import sys
import time

import pytest

import apiset_table
import apiset_table.__main__ as cli
import schema_bytes
from apiset_table import _compare
from support import WINE_MODULES

# More JSON than a pipe holds (64 KiB), as a real module of Windows 10 or 11 gives.
LARGE = bytes(schema_bytes.win10(
    [(f"api-ms-win-core-large-l1-1-{i}", [("", f"host{i}.dll")], 0) for i in range(2000)]).image)
SMALL = bytes(schema_bytes.win7([("api-a", "a.dll")]).image)


@pytest.fixture
def modules(tmp_path):
    paths = []
    for name, data in (("large.dll", LARGE), ("small.dll", SMALL)):
        path = tmp_path / name
        path.write_bytes(data)
        paths.append(str(path))
    return paths


def schema_json(schema):
    """The default command's object of a Schema, made whole by one json.dumps: what the command
    writes a block at a time."""
    return {
        "layout": schema.layout,
        "version": schema.version,
        "entries": [
            {"name": e.name, "flags": e.flags, "alias": e.alias, "values": list(e.values)}
            for e in schema.entries
        ],
    }


def expected_output(paths):
    return b"".join(
        json.dumps({"file": p, **schema_json(apiset_table.read_schema(p))}).encode() + b"\n"
        for p in paths)


def command(*args):
    return [sys.executable, "-m", "apiset_table", *map(str, args)]


def unbuffered(flag):
    env = dict(os.environ)
    env.pop("PYTHONUNBUFFERED", None)
    if flag:
        env["PYTHONUNBUFFERED"] = "1"
    return env


def assert_one_line_without_traceback(stderr, words):
    text = stderr.decode()
    assert "Traceback" not in text
    assert text.count("\n") == 1 and text.startswith("apiset_table: ") and words in text, text


BUFFERING = pytest.mark.parametrize("flag", [False, True], ids=["buffered", "PYTHONUNBUFFERED"])


@BUFFERING
def test_a_reader_that_goes_away_ends_the_run_quietly(modules, flag):
    run = subprocess.Popen(command(*modules), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           env=unbuffered(flag))
    assert run.stdout.read(10) == b'{"file": "'
    run.stdout.close()
    stderr = run.stderr.read()
    assert run.wait(timeout=60) == cli.EXIT_BROKEN_PIPE == 141
    assert stderr == b""


@BUFFERING
@pytest.mark.parametrize("stdout, words", [
    ("full", os.strerror(28)),  # ENOSPC
    ("closed", "closed"),
])
def test_a_write_error_is_status_3_with_one_line(modules, flag, stdout, words):
    if stdout == "full":
        with open("/dev/full", "wb") as full:
            run = subprocess.run(command(*modules), stdout=full, stderr=subprocess.PIPE,
                                 env=unbuffered(flag), check=False)
    else:
        # A shell's ">&-": the program starts without descriptor 1.
        run = subprocess.run(command(*modules), stderr=subprocess.PIPE, env=unbuffered(flag),
                             preexec_fn=lambda: os.close(1), check=False)
    assert run.returncode == cli.EXIT_WRITE_ERROR == 3
    assert_one_line_without_traceback(run.stderr, words)


@BUFFERING
def test_a_file_size_limit_is_a_write_error_after_the_bytes_up_to_it(modules, tmp_path, flag):
    limit = 8192
    out = tmp_path / "out.json"

    def limited():
        # The interpreter ignores SIGXFSZ; a write past the limit fails with EFBIG.
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, resource.RLIM_INFINITY))
    with open(out, "wb") as file:
        run = subprocess.run(command(*modules), stdout=file, stderr=subprocess.PIPE,
                             env=unbuffered(flag), preexec_fn=limited, check=False)
    assert run.returncode == 3
    assert_one_line_without_traceback(run.stderr, os.strerror(27))  # EFBIG
    assert out.read_bytes() == expected_output(modules)[:limit]


def test_a_file_size_limit_blocks_into_a_line_is_a_write_error_after_the_bytes_up_to_it(
        tmp_path):
    """22 MB of JSON, 2.2e6 values: the blocks before the limit are written, then as much of the
    next as it takes."""
    module = tmp_path / "overlapping.dll"
    module.write_bytes(schema_bytes.overlapping_values(1 << 16).image)
    limit = 3 * cli.BLOCK + 5
    out = tmp_path / "out.json"

    def limited():
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, resource.RLIM_INFINITY))
    with open(out, "wb") as file:
        run = subprocess.run(command(module, module), stdout=file, stderr=subprocess.PIPE,
                             preexec_fn=limited, check=False)
    assert run.returncode == 3
    assert_one_line_without_traceback(run.stderr, os.strerror(27))  # EFBIG
    assert out.read_bytes() == whole([module])[:limit]


@BUFFERING
def test_a_full_non_blocking_pipe_is_waited_for(modules, flag):
    reader, writer = os.pipe()
    os.set_blocking(writer, False)
    run = subprocess.Popen(command(*modules, *modules), stdout=writer, stderr=subprocess.PIPE,
                           env=unbuffered(flag))
    os.close(writer)
    # A slow reader: the program fills the pipe and must wait, not fail.
    time.sleep(0.5)
    received = bytearray()
    while chunk := os.read(reader, 1 << 12):
        received += chunk
        time.sleep(0.001)
    os.close(reader)
    assert run.wait(timeout=60) == 0, run.stderr.read()
    assert bytes(received) == expected_output(modules + modules)


def test_a_file_that_runs_out_of_memory_fails_alone(modules, tmp_path):
    """A file of 3 GiB under an address space of 1 GiB: its read raises MemoryError; the files
    after it are printed."""
    huge = tmp_path / "huge.dll"
    with open(huge, "wb") as file:
        file.truncate(3 << 30)
    gib = 1 << 30

    def limited():
        resource.setrlimit(resource.RLIMIT_AS, (gib, gib))
    run = subprocess.run(command(huge, *modules), capture_output=True, preexec_fn=limited,
                         check=False)
    assert run.returncode == 1
    assert_one_line_without_traceback(run.stderr, f"{huge}: out of memory")
    assert run.stdout == expected_output(modules)


@pytest.mark.parametrize("writer", [False, True], ids=["no writer", "writer"])
def test_special_files_fail_at_once_and_the_others_are_printed(modules, tmp_path, writer):
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    held = os.open(fifo, os.O_RDWR) if writer else None
    try:
        run = subprocess.run(command(fifo, "/dev/zero", tmp_path, *modules), capture_output=True,
                             timeout=60, check=False)
    finally:
        if held is not None:
            os.close(held)
    assert run.returncode == 1
    lines = run.stderr.decode().splitlines()
    assert lines == [f"apiset_table: {fifo}: not a regular file but a FIFO",
                     "apiset_table: /dev/zero: not a regular file but a character device",
                     f"apiset_table: {tmp_path}: {os.strerror(21)}"]  # EISDIR
    assert run.stdout == expected_output(modules)


def test_a_dash_is_standard_input(modules):
    with open(modules[1], "rb") as module:
        run = subprocess.run(command("--table", "-"), stdin=module, capture_output=True,
                             check=False)
    assert run.returncode == 0 and run.stderr == b""
    assert json.loads(run.stdout) == {"file": "-", "table": [["api-a", "a.dll"]]}


@pytest.mark.parametrize("args", [["--version"], ["--version", "--table", "no-such-file"]])
def test_version(args):
    run = subprocess.run(command(*args), capture_output=True, check=False)
    assert (run.returncode, run.stdout, run.stderr) == (
        0, f"apiset_table {apiset_table.__version__}\n".encode(), b"")


@pytest.mark.parametrize("args", [["--version"], ["--help"]])
def test_version_and_help_to_a_full_disk_are_write_errors(args):
    with open("/dev/full", "wb") as full:
        run = subprocess.run(command(*args), stdout=full, stderr=subprocess.PIPE, check=False)
    assert run.returncode == 3
    assert_one_line_without_traceback(run.stderr, os.strerror(28))


def test_a_standard_error_that_fails_changes_no_status(modules):
    """The interpreter ends with 120 when it cannot flush a stream at exit; nothing waits in
    one."""
    with open("/dev/full", "wb") as full:
        run = subprocess.run(command("/nonexistent.dll", *modules), stdout=subprocess.PIPE,
                             stderr=full, check=False)
    assert run.returncode == 1
    assert run.stdout == expected_output(modules)


def test_a_subcommand_writes_through_the_one_output(monkeypatch, capfd, modules):
    """A subcommand is picked by its name; what it writes goes through the output's checks."""
    def arguments(parser):
        parser.add_argument("word")

    def run(args, out):
        out.text(f"demo {args.word}\n")
        return 0
    monkeypatch.setitem(cli.COMMANDS, "demo", cli.Command("a demonstration", arguments, run))
    assert cli.main(["demo", "word"]) == 0
    assert capfd.readouterr().out == "demo word\n"
    # The default command still takes files, and its help lists the subcommand.
    assert cli.main([modules[1]]) == 0
    assert capfd.readouterr().out.encode() == expected_output(modules[1:])
    assert cli.main(["--help"]) == 0
    assert "demo        a demonstration" in capfd.readouterr().out


# Modules whose output crosses blocks and dumps everywhere when both are small: names beyond
# ASCII and lone surrogates, an entry of many values among entries of none, a Windows 7 alias, a
# host of 300 characters that every value views, Wine's.
SHAPES = {
    "values": schema_bytes.win10(
        [("api-\ud800-l1-1-0", [], 0), ("api-\U0001f600-l1-1-0", [("", "h\u00e9.dll")], 1),
         ("api-many-l1-1-0", [("", "a.dll")] + [(f"x{k}.exe", f"b{k}.dll") for k in range(40)],
          0), ("api-none-l1-1-0", [], 0)]),
    "alias": schema_bytes.win7([("api-b", "b.dll"), ("api-a", 0), ("api-\udfff", "c.dll")]),
    "long host": schema_bytes.overlapping_values(1 << 12, "h\u0101" * 150),
}


@pytest.fixture
def shapes(tmp_path):
    paths = {}
    for name, built in SHAPES.items():
        paths[name] = tmp_path / f"{name.replace(' ', '-')}.dll"
        paths[name].write_bytes(built.image)
    for module in WINE_MODULES[:1]:
        paths["wine"] = module
    return paths


def whole(args):
    """The output of the command line args as one json.dumps (or join) of what it prints."""
    if args[0] == "diff":
        table = "--table" in args
        result = _compare.compare(*(_compare.read(p) for p in args[-2:]))
        if table:
            return "".join(line + "\n" for line in _compare.table_lines(result)).encode(
                "utf-8", "backslashreplace")
        return (json.dumps(result) + "\n").encode()
    if args[0] == "--lines":
        return "".join(f"{n} => {h}\n" for n, h in apiset_table.read_table(args[1])).encode(
            "utf-8", "backslashreplace")
    if args[0] == "--table":
        return (json.dumps({"file": str(args[1]), "table": apiset_table.read_table(args[1])}) +
                "\n").encode()
    schema = apiset_table.read_schema(args[0])
    return (json.dumps({"file": str(args[0]), "layout": schema.layout, "version": schema.version,
                        "entries": [{"name": e.name, "flags": e.flags, "alias": e.alias,
                                     "values": list(e.values)} for e in schema.entries]}) +
            "\n").encode()


@pytest.mark.parametrize("block, first, most", [(1, 1, 1), (97, 1, 3), (4096, 16, 1024)],
                         ids=["every-character", "small", "a-block-of-4096"])
@pytest.mark.parametrize("options", [[], ["--table"], ["--lines"], ["diff"], ["diff", "--table"]])
@pytest.mark.parametrize("shape", ["values", "alias", "long host", "wine"])
def test_blocks_and_dumps_of_any_size_give_the_whole_output(monkeypatch, capfd, shapes, block,
                                                            first, most, options, shape):
    if shape not in shapes:
        pytest.skip("no libwine apisetschema.dll")
    monkeypatch.setattr(cli, "BLOCK", block)
    monkeypatch.setattr(cli, "FIRST_ITEMS", first)
    monkeypatch.setattr(cli, "MOST_ITEMS", most)
    # diff compares the shape with another, both ways.
    other = shapes["alias" if shape != "alias" else "values"]
    args = [*options, shapes[shape], other] if options[:1] == ["diff"] else \
        [*options, shapes[shape]]
    assert cli.main([str(a) for a in args]) == 0
    assert capfd.readouterr() == (whole(args).decode("utf-8", "surrogateescape"), "")
    if options[:1] == ["diff"]:
        args[-2:] = args[-1:-3:-1]
        assert cli.main([str(a) for a in args]) == 0
        assert capfd.readouterr().out.encode("utf-8", "surrogateescape") == whole(args)


def test_the_output_goes_out_in_blocks(monkeypatch, capfd, tmp_path):
    """Not a write per value: 2 MB of JSON, 100,000 values, in two writes, all but the last of a
    block or more."""
    path = tmp_path / "values.dll"
    path.write_bytes(schema_bytes.win10(
        [("api-many-l1-1-0", [("", "a.dll")] + [("x.exe", "b.dll")] * 100_000, 0)]).image)
    writes = []
    real = os.write

    def write(fd, data):
        writes.append((fd, len(data)))
        return real(fd, data)
    monkeypatch.setattr(os, "write", write)
    assert cli.main([str(path)]) == 0
    out = capfd.readouterr().out.encode()
    assert out == whole([path])
    assert [fd for fd, _ in writes] == [1, 1] and writes[0][1] >= cli.BLOCK
    assert len(out) // cli.BLOCK == 1
    assert sum(size for _, size in writes) == len(out)


class RunsOut(list):
    """A list of count items that runs out of memory at item fail, in an iteration or a slice,
    as the library's results can."""

    def __init__(self, item, count, fail):
        super().__init__()
        self.item, self.count, self.fail = item, count, fail

    def __len__(self):
        return self.count

    def __iter__(self):
        for _ in range(self.fail):
            yield self.item
        raise MemoryError

    def __getitem__(self, index):
        if index.stop > self.fail:
            raise MemoryError
        return [self.item] * len(range(*index.indices(self.count)))


PAIR = ("a.exe", "b.dll")
# What the module huge.dll holds before it runs out, as each form prints it whole.
HUGE = {
    "schema": json.dumps({"file": "huge.dll", "layout": "windows10", "version": 6, "entries": [
        {"name": "api-a-l1-1-0", "flags": 0, "alias": False, "values": [PAIR]},
        {"name": "api-b-l1-1-0", "flags": 0, "alias": False, "values": [PAIR] * 5000}]}),
    "table": json.dumps({"file": "huge.dll", "table": [PAIR] * 5000}),
    "lines": "a.exe => b.dll\n" * 5000,
}


@pytest.mark.parametrize("form, options", [("schema", []), ("table", ["--table"]),
                                           ("lines", ["--lines"])])
def test_out_of_memory_after_a_block_leaves_it_ended_and_the_next_file_is_printed(
        monkeypatch, capfd, modules, form, options):
    """What a reader sees: the part written, then a line feed where the line was cut (--lines
    cuts at a line's end only), the next file's output, one line on standard error, status 1."""
    monkeypatch.setattr(cli, "BLOCK", 1000)

    def read_schema(data):
        if data != "huge.dll":
            return apiset_table.read_schema(data)
        return apiset_table.Schema("windows10", 6, [
            apiset_table.Entry("api-a-l1-1-0", 0, False, [PAIR]),
            apiset_table.Entry("api-b-l1-1-0", 0, False, RunsOut(PAIR, 10 ** 9, 5000))])

    def read_table(data):
        return RunsOut(PAIR, 10 ** 9, 5000) if data == "huge.dll" else \
            apiset_table.read_table(data)
    monkeypatch.setattr(cli, "read_schema", read_schema)
    monkeypatch.setattr(cli, "read_table", read_table)
    assert cli.main([*options, "huge.dll", modules[1]]) == 1
    out, err = capfd.readouterr()
    assert err == "apiset_table: huge.dll: out of memory\n"
    after = ("" if form == "lines" else "\n") + whole([*options, modules[1]]).decode()
    assert out.endswith(after)
    part = out[:len(out) - len(after)]
    assert len(part) >= 1000 and HUGE[form].startswith(part) and len(part) < len(HUGE[form])
    if form == "lines":
        assert part.endswith("\n")
    else:
        assert "\n" not in part


def test_diff_out_of_memory_after_a_block_leaves_it_ended(monkeypatch, capfd, modules):
    monkeypatch.setattr(cli, "BLOCK", 1000)
    item = {"name": "api-a-l1-1-0", "host": "a.dll", "importers": []}
    monkeypatch.setattr(_compare, "compare", lambda old, new: {
        "added": RunsOut(item, 10 ** 9, 500), "removed": [], "rehosted": [], "counts": {}})
    assert cli.main(["diff", *modules]) == 1
    out, err = capfd.readouterr()
    assert err == "apiset_table: diff: out of memory\n"
    whole_result = json.dumps({"added": [item] * 500})
    assert out.endswith("\n") and "\n" not in out[:-1] and len(out) > 1000
    assert whole_result.startswith(out[:-1]) and len(out) - 1 < len(whole_result)
