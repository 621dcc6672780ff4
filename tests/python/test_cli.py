"""python3 -m apiset_table: JSON lines on standard output, failures on standard error."""

import json
import subprocess
import sys

import apiset_table
import schema_bytes


def run(*args):
    return subprocess.run([sys.executable, "-m", "apiset_table", *map(str, args)],
                          capture_output=True, check=False)


def write(tmp_path, name, module):
    path = tmp_path / name
    path.write_bytes(bytes(module.image))
    return path


def test_each_file_is_one_line_of_json_and_a_bad_one_fails_the_run(tmp_path):
    first = write(tmp_path, "first.dll", schema_bytes.win7(
        [("api-\ud800-lone", "h\udfff.dll"), ("api-\U0001f600", 0)]))
    bad = tmp_path / "bad.dll"
    bad.write_bytes(b"MZ")
    second = write(tmp_path, "second.dll", schema_bytes.win10(
        [("api-x-l1-1-0", [("", "x.dll"), ("a.exe", "y.dll")], 1)]))
    missing = tmp_path / "missing.dll"
    run_ = run(first, bad, second, missing)
    assert run_.returncode == 1
    lines = run_.stdout.decode("ascii").splitlines()
    assert len(lines) == 2
    # ensure_ascii keeps lone surrogates as escapes, which read back as the same str.
    assert "\\ud800" in lines[0] and "\\udfff" in lines[0]
    for line, path in zip(lines, (first, second)):
        document = json.loads(line)
        schema = apiset_table.read_schema(path)
        assert document == {
            "file": str(path), "layout": schema.layout, "version": schema.version,
            "entries": [{"name": e.name, "flags": e.flags, "alias": e.alias,
                         "values": [list(v) for v in e.values]} for e in schema.entries]}
    errors = run_.stderr.decode().splitlines()
    assert len(errors) == 2
    assert errors[0].startswith(f"apiset_table: {bad}: ") and "at byte" in errors[0]
    assert errors[1].startswith(f"apiset_table: {missing}: ")


def test_table_option_prints_the_table(tmp_path):
    path = write(tmp_path, "module.dll", schema_bytes.win7([("api-b", "b.dll"), ("api-a", 0)]))
    run_ = run("--table", path)
    assert run_.returncode == 0 and run_.stderr == b""
    assert json.loads(run_.stdout) == {"file": str(path),
                                       "table": [["api-a", "b.dll"], ["api-b", "b.dll"]]}


def test_no_file_is_a_usage_error():
    run_ = run()
    assert run_.returncode == 2 and run_.stdout == b"" and b"usage:" in run_.stderr


def test_help_reads_as_a_manual():
    """Every public name has its documentation, so help(apiset_table) tells how to use it."""
    for name in apiset_table.__all__:
        assert getattr(apiset_table, name).__doc__, name
    assert apiset_table.__doc__
