"""python3 -m apiset_table [--table | --lines] FILE...
python3 -m apiset_table resolve [--importer MODULE] FILE [NAME...]
python3 -m apiset_table imports [--json] FILE PE...
python3 -m apiset_table diff [--table] OLD NEW
python3 -m apiset_table --version

Prints each API set schema module FILE as one line of JSON, in the order given:
  {"file": FILE, "layout": ..., "version": ..., "entries": [{"name": ..., "flags": ...,
   "alias": ..., "values": [[importer, host], ...]}, ...]}
or with --table its redirection table only:
  {"file": FILE, "table": [[name, host], ...]}
or with --lines its table as the program apiset-table prints it, one "name => host" line per API
set, files one after another with nothing between them, but in UTF-8 and with LF line ends (an
unpaired surrogate as \\udXXX): on a module whose names are ASCII, the program's bytes with LF
for CR LF.
A FILE of "-" is standard input, read to its end. A FILE is read as read_table reads a path: a
regular file only, so a FIFO or a device ends its turn at once instead of waiting on it.

JSON strings are escaped to ASCII, an unpaired surrogate as \\udXXX, so every code unit survives.
Output is written as it is made, a block of about a MiB at a time, so that memory holds the decoded
module and a block, however many values its entries view.

Exit status:
  0    every FILE was printed
  1    a FILE could not be read or decoded, or ran out of memory: a line on standard error names it
       and the reason, and the other files are still printed. A FILE that runs out of memory after
       a block of its output was written leaves that much: a line cut short (no JSON), ended by a
       line feed, or with --lines the whole lines written
  2    wrong arguments (the usage goes to standard error)
  3    standard output could not be written in full (a full disk, a file-size limit, a closed
       standard output): one line on standard error says why, and no further FILE is read
  141  standard output is a pipe whose reader has gone, as in `... | head`: the run ends quietly,
       as a program that SIGPIPE ends (141 is what a shell shows for that, 128 + 13)
A slow reader is no error: output that cannot take more for now, such as a full non-blocking
pipe, is waited for.

resolve prints "NAME => HOST" per NAME (one a line from standard input when none is given), the
host that loading NAME from MODULE gives (apiset_table.Resolver); an unresolved NAME is printed
as "NAME => " with the reason on standard error. Its options may come before or after FILE and
the NAMEs. On standard input a line ends at LF or CR LF only (a lone CR, a form feed, U+0085,
U+2028 are part of the name), and a blank line is skipped; they are resolved and printed 4,096
at a time as they come. Its status: 0 every NAME resolved, 4 some did not, 1 FILE could not be
read or decoded, or memory ran out (a line of standard input too long for it: "resolve: out of
memory", after the names before it), 2, 3 and 141 as above.

imports prints, per binary PE in the order given, a line "PE: KIND NAME => HOST" for each DLL name
of its import directory, delay-load import directory and export forwarders (KIND "import", "delay"
or "forward"), HOST the DLL that loads for it by FILE (apiset_table.Resolver.imports, PE's file name
the importer); an unresolved API set name is printed as "PE: KIND NAME => " with the reason on
standard error. With --json, a line per PE: {"file": PE, "imports": [{"kind": ..., "name": ...,
"host": ..., "why": ..., "symbol": ...}, ...]}. Its status: 0 every API set name resolved, 4 some
did not, 1 FILE or a PE could not be read or is not a binary (a line on standard error; the other
binaries are still printed), 2, 3 and 141 as above.

diff prints what changed from OLD to NEW, the API sets added, removed and re-hosted, as one line
of JSON ({"added": [...], "removed": [...], "rehosted": [...], "counts": {...}}), or with --table
a line per change ("+ NAME => HOSTS", "- NAME => HOSTS", "~ NAME => HOSTS (was HOSTS)"),
written as the default command's output is. Its status: 0 compared, 1 OLD or NEW could not be
read or decoded, or the comparison ran out of memory ("diff: out of memory", what was written
left as the default command leaves it), 2, 3 and 141 as above.
"""

from __future__ import annotations

import argparse
import json
import os
import select
import sys
from itertools import islice
# typing.TYPE_CHECKING, which type checkers take as true, without importing typing.
TYPE_CHECKING = False

from apiset_table import (ImageError, Resolver, Schema, SchemaError, __version__, read_schema,
                          read_table)
from apiset_table import _compare

if TYPE_CHECKING:
    from typing import IO, Callable, Iterable, Iterator, NoReturn, Sequence, TypeVar

    Read = TypeVar("Read")
    Item = TypeVar("Item")

PROGRAM = "python3 -m apiset_table"

EXIT_OK = 0
EXIT_FILE_FAILED = 1
EXIT_USAGE = 2
EXIT_WRITE_ERROR = 3  # as the program apiset-table's write errors
EXIT_BROKEN_PIPE = 128 + 13  # SIGPIPE
EXIT_UNRESOLVED = 4  # resolve: a NAME did not resolve


class WriteError(Exception):
    """Standard output failed; status is the run's exit status, reason what to say (None: say
    nothing, for a broken pipe)."""

    def __init__(self, status: int, reason: str | None) -> None:
        super().__init__(reason)
        self.status = status
        self.reason = reason


class Output:
    """A file descriptor written as every subcommand writes: whole byte strings straight to the
    descriptor, so that nothing waits in a buffer for the interpreter's exit to flush (and fail
    on), and the descriptor waited on while it cannot take more for now. A failed write raises
    WriteError, a broken pipe with EXIT_BROKEN_PIPE, any other with EXIT_WRITE_ERROR."""

    def __init__(self, fd: int, is_open: bool = True) -> None:
        self.fd = fd
        self._closed = not is_open

    def write(self, data: bytes) -> None:
        if self._closed:
            raise WriteError(EXIT_WRITE_ERROR, "it is closed")
        view = memoryview(data)
        while view:
            try:
                view = view[os.write(self.fd, view):]
            except BlockingIOError:
                self._wait()
            except BrokenPipeError:
                raise WriteError(EXIT_BROKEN_PIPE, None) from None
            except OSError as error:
                raise WriteError(EXIT_WRITE_ERROR, error.strerror or str(error)) from None

    def text(self, text: str) -> None:
        self.write(text.encode("utf-8", "backslashreplace"))

    def _wait(self) -> None:
        """Until the descriptor takes more, or fails, which the next write tells."""
        if hasattr(select, "poll"):
            poll = select.poll()
            poll.register(self.fd, select.POLLOUT)
            poll.poll()
        else:
            select.select([], [self.fd], [self.fd])


def standard_output() -> Output:
    """Descriptor 1, as the interpreter found it at start: without it (closed), every write fails,
    even where a file opened meanwhile took its number."""
    try:
        os.fstat(1)
        is_open = sys.stdout is not None
    except OSError:
        is_open = False
    return Output(1, is_open)


def complain(message: str) -> None:
    """One line on standard error, written as the output is, so that its failure cannot change the
    exit status; a standard error that cannot be written is left so."""
    try:
        Output(2).text(f"apiset_table: {message}\n")
    except WriteError:
        pass


def standard_input_chunks() -> Iterator[bytes]:
    """Descriptor 0 as it comes, to its end, waiting while it is non-blocking and has nothing for
    now."""
    while True:
        try:
            chunk = os.read(0, 1 << 20)
        except BlockingIOError:
            select.select([0], [], [0])
            continue
        if not chunk:
            return
        yield chunk


def read_standard_input() -> bytes:
    """Descriptor 0 to its end."""
    return b"".join(standard_input_chunks())


class Parser(argparse.ArgumentParser):
    """argparse, whose help and version go to the output and whose messages go to standard error
    as the subcommands' own lines do."""

    def __init__(self, out: Output, **kwargs: object) -> None:
        super().__init__(**kwargs)  # type: ignore[arg-type]
        self.out = out

    def _print_message(self, message: str, file: IO[str] | None = None) -> None:
        if not message:
            return
        if file is sys.stderr:
            try:
                Output(2).text(message)
            except WriteError:
                pass
        else:
            self.out.text(message)

    def exit(self, status: int = 0, message: str | None = None) -> NoReturn:
        if message:
            self._print_message(message, sys.stderr)
        raise SystemExit(status)


class Command:
    """A subcommand: a line of help, the arguments it takes, and the run itself, which writes
    through the Output it is given and returns the exit status."""

    def __init__(self, summary: str, arguments: Callable[[argparse.ArgumentParser], None],
                 run: Callable[[argparse.Namespace, Output], int],
                 intermixed: bool = False) -> None:
        self.summary = summary
        self.arguments = arguments
        self.run = run
        #: Whether options may follow the positional arguments (argparse's intermixed parsing).
        self.intermixed = intermixed


def show_arguments(parser: argparse.ArgumentParser) -> None:
    form = parser.add_mutually_exclusive_group()
    form.add_argument("--table", action="store_true",
                      help="print only the redirection table, as (name, host) pairs")
    form.add_argument("--lines", action="store_true",
                      help='print the table as the program does, "name => host" lines '
                           "(UTF-8, LF)")
    parser.add_argument("files", metavar="FILE", nargs="+",
                        help='a schema module; "-" is standard input')


def table_text(table: Sequence[tuple[str, str]]) -> str:
    """The lines of --lines: the program's, with LF; Blocks writes them in UTF-8, a lone
    surrogate, which UTF-8 cannot hold, escaped as the other commands' text is."""
    return "".join(f"{name} => {host}\n" for name, host in table)


#: Characters of output gathered before a write. A file's output longer than this goes out a
#: block at a time as it is made, so that memory stays bounded however many values its entries
#: view; a shorter one is written whole once made, so that a file that fails writes nothing.
BLOCK = 1 << 20
#: Items (entries, values, pairs, changes) given to one json.dumps at most, and at first: the
#: count grows while the text stays well below a block and shrinks when it does not, so that
#: neither many short items nor a few long strings viewed many times make a dump large.
MOST_ITEMS = 1024
FIRST_ITEMS = 16


class Blocks:
    """Text gathered and written to an Output in blocks of about BLOCK characters. started: a
    block went out, so a failure from here on leaves part of the file's output written."""

    def __init__(self, out: Output, encoding: str = "ascii", errors: str = "strict") -> None:
        self.out = out
        self.encoding = encoding
        self.errors = errors
        self.parts: list[str] = []
        self.size = 0
        self.started = False
        #: Items for the next json.dumps.
        self.items = FIRST_ITEMS

    def add(self, text: str) -> None:
        self.parts.append(text)
        self.size += len(text)
        if self.size >= BLOCK:
            self.flush()

    def flush(self) -> None:
        if not self.parts:
            return
        data = "".join(self.parts).encode(self.encoding, self.errors)
        self.parts.clear()
        self.size = 0
        self.started = True
        self.out.write(data)

    def measured(self, items: int, text: str) -> None:
        """Sets the items of the next dump by the text that the last one made of items."""
        fit = items * (BLOCK // 4) // max(len(text), 1)
        self.items = max(1, min(fit, 2 * self.items, MOST_ITEMS))

    def array(self, items: Iterator[object]) -> None:
        """A JSON array of the items, as json.dumps writes a list, made a dump at a time."""
        self.add("[")
        separator = ""
        while True:
            taken = self.items
            chunk = list(islice(items, taken))
            if not chunk:
                break
            text = json.dumps(chunk, ensure_ascii=True)
            del chunk
            self.measured(taken, text)
            self.add(separator)
            self.add(text[1:-1])
            separator = ", "
        self.add("]")

    def joined(self, items: Sequence[Item], text: Callable[[Sequence[Item]], str]) -> None:
        """text of each slice of items, a slice as long as makes about a dump's text."""
        start = 0
        while start < len(items):
            taken = self.items
            made = text(items[start:start + taken])
            start += taken
            self.measured(taken, made)
            self.add(made)

    def object(self, fields: dict[str, object]) -> None:
        """A JSON object of fields, as json.dumps writes a dict: a list's items a dump at a time,
        any other value whole."""
        separator = "{"
        for key, value in fields.items():
            self.add(separator + json.dumps(key, ensure_ascii=True) + ": ")
            if isinstance(value, list):
                self.array(iter(value))
            else:
                self.add(json.dumps(value, ensure_ascii=True))
            separator = ", "
        self.add("}" if fields else "{}")


def add_schema(blocks: Blocks, name: str, schema: Schema) -> None:
    """The default command's line of a Schema, {"file", "layout", "version", "entries"}: entries
    with their values dumped together while they fit one dump, and an entry of more values than
    that on its own, its values a dump at a time."""
    head = json.dumps({"file": name, "layout": schema.layout, "version": schema.version,
                       "entries": []}, ensure_ascii=True)
    blocks.add(head[:-3] + "[")  # up to the entries' "["
    entries = schema.entries
    count = len(entries)
    separator = ""
    k = 0
    while k < count:
        taken = blocks.items
        batch: list[dict[str, object]] = []
        weight = 0
        while k < count:
            entry = entries[k]
            values = entry.values
            if weight + 1 + len(values) > taken:
                break
            batch.append({"name": entry.name, "flags": entry.flags, "alias": entry.alias,
                          "values": list(values)})
            weight += 1 + len(values)
            k += 1
        blocks.add(separator)
        separator = ", "
        if batch:
            text = json.dumps(batch, ensure_ascii=True)
            del batch
            blocks.measured(weight, text)
            blocks.add(text[1:-1])
            continue
        k += 1
        head = json.dumps({"name": entry.name, "flags": entry.flags, "alias": entry.alias,
                           "values": []}, ensure_ascii=True)
        blocks.add(head[:-3])  # up to the values' "["
        blocks.array(iter(values))
        blocks.add("}")
    blocks.add("]}")


def show_file(args: argparse.Namespace, name: str, blocks: Blocks) -> None:
    """FILE name's line (or lines) into blocks; what it read is freed on return, before the next
    FILE is read."""
    data: bytes | str = read_standard_input() if name == "-" else name
    if args.lines:
        blocks.joined(read_table(data), table_text)
    elif args.table:
        blocks.object({"file": name, "table": read_table(data)})
        blocks.add("\n")
    else:
        add_schema(blocks, name, read_schema(data))
        blocks.add("\n")
    blocks.flush()


def show(args: argparse.Namespace, out: Output) -> int:
    """Each FILE's schema (or table) as a line of JSON, or its table's lines; a file's failure is
    that file's alone. A line goes out a block at a time: a file that fails once a block of it is
    written (out of memory) leaves that much, ended by a line feed for the next file's line."""
    status = EXIT_OK
    for name in args.files:
        blocks = Blocks(out, "utf-8", "backslashreplace") if args.lines else Blocks(out)
        try:
            show_file(args, name, blocks)
            continue
        except SchemaError as error:
            complain(f"{name}: {error}")
        except OSError as error:
            complain(f"{name}: {error.strerror or error}")
        except MemoryError:
            complain(f"{name}: out of memory")
        status = EXIT_FILE_FAILED
        # What was made and not written is dropped; a line begun is ended.
        if blocks.started and not args.lines:
            out.write(b"\n")
    return status


#: The default subcommand: the one that a command line without a subcommand's name runs.
DEFAULT = Command("print each schema module as a line of JSON", show_arguments, show)
#: Further subcommands by name, each picked by its name as the first argument. A FILE of the
#: default command that has a subcommand's name is given as ./NAME.
COMMANDS: dict[str, Command] = {}



def load(name: str, read: Callable[[bytes | str], Read]) -> Read | None:
    """read of FILE name ("-": standard input), or None, with a line on standard error, when it
    cannot be read or decoded."""
    try:
        return read(read_standard_input() if name == "-" else name)
    except SchemaError as error:
        complain(f"{name}: {error}")
    except OSError as error:
        complain(f"{name}: {error.strerror or error}")
    except MemoryError:
        complain(f"{name}: out of memory")
    return None


def resolve_arguments(parser: argparse.ArgumentParser) -> None:
    parser.add_argument("--importer", metavar="MODULE",
                        help="the importing module, a file name or path (default: none)")
    parser.add_argument("file", metavar="FILE", help='a schema module; "-" is standard input')
    parser.add_argument("names", metavar="NAME", nargs="*",
                        help="an imported module's name; none: one a line from standard input, "
                             "lines ending at LF or CR LF, blank ones skipped")


def input_lines(data: bytes) -> list[str]:
    """The names of standard input: lines ending at LF or CR LF, and nothing else (str.splitlines
    would also end one at a lone CR, a form feed, U+0085, U+2028 and more), blank ones left out.
    Bytes that are not UTF-8 are kept, each as a lone surrogate."""
    text = data.decode("utf-8", "surrogateescape")
    if "\r" in text:
        text = text.replace("\r\n", "\n")
    lines = text.split("\n")
    if lines[-1] == "":
        lines.pop()  # what follows the last line end
    if "" in lines:
        lines = [line for line in lines if line]
    return lines


def input_names(chunks: Iterable[bytes]) -> Iterator[list[str]]:
    """input_lines of the bytes of chunks, a run of whole lines at a time: each run ends at an LF,
    which neither a UTF-8 sequence nor CR LF holds inside, so the runs give what the whole gives,
    and memory holds one chunk and the line begun."""
    begun: list[bytes] = []
    for chunk in chunks:
        end = chunk.rfind(b"\n") + 1
        if end == 0:
            begun.append(chunk)
            continue
        lines = b"".join([*begun, chunk[:end]]) if begun else chunk[:end]
        begun = [chunk[end:]] if end < len(chunk) else []
        yield input_lines(lines)
    rest = b"".join(begun)
    if rest:
        yield input_lines(rest)


#: Names per block of output: each block is one write to standard output (and, when some did not
#: resolve, one to standard error before it), not one per name.
RESOLVE_BLOCK = 4096


def name_blocks(runs: Iterable[list[str]]) -> Iterator[list[str]]:
    """The names of runs in blocks of RESOLVE_BLOCK, the last one shorter."""
    pending: list[str] = []
    for run in runs:
        pending += run
        whole = len(pending) - len(pending) % RESOLVE_BLOCK
        for start in range(0, whole, RESOLVE_BLOCK):
            yield pending[start:start + RESOLVE_BLOCK]
        del pending[:whole]
    if pending:
        yield pending


def resolve_names(args: argparse.Namespace, out: Output) -> int:
    """NAME => HOST per NAME, as the loader resolves it; an unresolved NAME as "NAME => ", with
    the reason on standard error. Names from standard input are resolved a block at a time as
    they come, so that memory holds a block, whatever the input's length."""
    if args.file == "-" and not args.names:
        complain("resolve: the module and the names cannot both come from standard input")
        return EXIT_USAGE
    resolver = load(args.file, Resolver)
    if resolver is None:
        return EXIT_FILE_FAILED
    runs: Iterable[list[str]] = (
        [args.names] if args.names else input_names(standard_input_chunks()))
    status = EXIT_OK
    importer = args.importer
    resolve, why = resolver.resolve, resolver.why
    try:
        for block in name_blocks(runs):
            # map calls the bound methods from C: no Python frame per name.
            hosts = list(map(resolve, block) if importer is None else
                         map(resolve, block, [importer] * len(block)))
            if None in hosts:
                status = EXIT_UNRESOLVED
                reasons = "".join(f"apiset_table: {name}: {why(name, importer)}\n"
                                  for name, host in zip(block, hosts) if host is None)
                try:
                    Output(2).text(reasons)
                except WriteError:
                    pass
            # "NAME => HOST\n" per name, its parts put in place by slices rather than formatted.
            parts = [None, " => ", None, "\n"] * len(block)
            parts[0::4] = block
            parts[2::4] = [host or "" for host in hosts]
            out.text("".join(parts))  # type: ignore[arg-type]
    except MemoryError:
        # A line of standard input longer than memory holds, or a block's names and hosts.
        complain("resolve: out of memory")
        return EXIT_FILE_FAILED
    return status


COMMANDS["resolve"] = Command("resolve imports as the loader does: NAME => HOST per NAME",
                              resolve_arguments, resolve_names, intermixed=True)


def imports_arguments(parser: argparse.ArgumentParser) -> None:
    parser.add_argument("--json", action="store_true", help="print a line of JSON per binary")
    parser.add_argument("file", metavar="FILE", help='a schema module; "-" is standard input')
    parser.add_argument("binaries", metavar="PE", nargs="+",
                        help='a Windows binary (EXE, DLL, ...); "-" is standard input')


def binary_imports(args: argparse.Namespace, out: Output) -> int:
    """Each PE's DLL names and the DLL that each loads; a binary's failure is its own."""
    if [args.file, *args.binaries].count("-") > 1:
        complain("imports: only one file can come from standard input")
        return EXIT_USAGE
    resolver = load(args.file, Resolver)
    if resolver is None:
        return EXIT_FILE_FAILED
    failed = unresolved = False
    for pe in args.binaries:
        try:
            found = resolver.imports(read_standard_input() if pe == "-" else pe)
        except ImageError as error:
            complain(f"{pe}: {error}")
            failed = True
            continue
        except OSError as error:
            complain(f"{pe}: {error.strerror or error}")
            failed = True
            continue
        except MemoryError:
            complain(f"{pe}: out of memory")
            failed = True
            continue
        for item in found:
            if item.host is None:
                complain(f"{pe}: {item.kind} {item.name}: {item.why}")
                unresolved = True
        if args.json:
            document = {"file": pe, "imports": [item._asdict() for item in found]}
            out.write((json.dumps(document, ensure_ascii=True) + "\n").encode("ascii"))
        else:
            out.text("".join(f"{pe}: {i.kind} {i.name} => {i.host or ''}\n" for i in found))
    return EXIT_FILE_FAILED if failed else EXIT_UNRESOLVED if unresolved else EXIT_OK


COMMANDS["imports"] = Command("the DLL that each import of a binary loads: PE: KIND NAME => HOST",
                              imports_arguments, binary_imports)


def diff_arguments(parser: argparse.ArgumentParser) -> None:
    parser.add_argument("--table", action="store_true",
                        help="print a line per change instead of JSON")
    parser.add_argument("old", metavar="OLD", help='the older schema module; "-" is standard input')
    parser.add_argument("new", metavar="NEW", help="the newer schema module")


def diff(args: argparse.Namespace, out: Output) -> int:
    """The API sets added, removed and re-hosted from OLD to NEW: one line of JSON, or with
    --table a line per change."""
    if args.old == "-" and args.new == "-":
        complain("diff: only one module can come from standard input")
        return EXIT_USAGE
    # Both are read, so that each one's failure is said.
    old = load(args.old, _compare.read)
    new = load(args.new, _compare.read)
    if old is None or new is None:
        return EXIT_FILE_FAILED
    # Its output goes out as Blocks make it; out of memory once a block is written leaves that
    # much, ended by a line feed.
    blocks = Blocks(out, "utf-8", "backslashreplace") if args.table else Blocks(out)
    try:
        result = _compare.compare(old, new)
        del old, new
        if args.table:
            lines = _compare.table_lines(result)
            del result
            blocks.joined(lines, lines_text)
        else:
            blocks.object(result)
            blocks.add("\n")
        blocks.flush()
    except MemoryError:
        complain("diff: out of memory")
        if blocks.started and not args.table:
            out.write(b"\n")
        return EXIT_FILE_FAILED
    return EXIT_OK


def lines_text(lines: Sequence[str]) -> str:
    return "".join(line + "\n" for line in lines)


COMMANDS["diff"] = Command("compare two schema modules: the API sets added, removed and re-hosted",
                           diff_arguments, diff)


def parse(argv: Sequence[str], out: Output) -> tuple[Command, argparse.Namespace]:
    if argv and argv[0] in COMMANDS:
        command, prog, rest = COMMANDS[argv[0]], f"{PROGRAM} {argv[0]}", argv[1:]
    else:
        command, prog, rest = DEFAULT, PROGRAM, argv
    epilog = None
    if command is DEFAULT and COMMANDS:
        epilog = "subcommands:\n" + "".join(
            f"  {name:10s}  {c.summary}\n" for name, c in sorted(COMMANDS.items()))
    parser = Parser(out, prog=prog, description=command.summary, epilog=epilog,
                    formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--version", action="version", version=f"apiset_table {__version__}")
    command.arguments(parser)
    if command.intermixed:
        return command, parser.parse_intermixed_args(rest)
    return command, parser.parse_args(rest)


def main(argv: Sequence[str] | None = None) -> int:
    """Runs the command line argv (sys.argv[1:] by default); returns the exit status. Output goes
    to file descriptor 1 and messages to 2, whatever sys.stdout and sys.stderr are."""
    out = standard_output()
    try:
        try:
            command, args = parse(sys.argv[1:] if argv is None else list(argv), out)
        except SystemExit as stop:
            return stop.code if isinstance(stop.code, int) else EXIT_OK if stop.code is None \
                else EXIT_USAGE
        return command.run(args, out)
    except WriteError as error:
        if error.reason is not None:
            complain(f"cannot write standard output: {error.reason}")
        return error.status


if __name__ == "__main__":
    sys.exit(main())
