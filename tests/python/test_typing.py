"""The types that users see: mypy --strict on a user's script (typing_client.py) passes and
reveals real types, and rejects what the functions do not take; the package itself passes too."""

import os
import pathlib
import re
import site
import subprocess
import sys

import pytest

import apiset_table
import schema_bytes

HERE = pathlib.Path(__file__).parent
CLIENT = HERE / "typing_client.py"
PACKAGE = pathlib.Path(apiset_table.__file__).parent


def mypy(tmp_path, *args):
    """mypy --strict as a user runs it, finding apiset_table where the tests import it from."""
    env = dict(os.environ)
    env.pop("MYPYPATH", None)
    if str(PACKAGE.parent) not in site.getsitepackages():
        env["MYPYPATH"] = str(PACKAGE.parent)
    run = subprocess.run([sys.executable, "-m", "mypy", "--strict", "--no-color-output",
                          "--cache-dir", str(tmp_path / "cache"), *map(str, args)],
                         capture_output=True, text=True, env=env, cwd=tmp_path, check=False)
    return run.returncode, run.stdout


def test_a_users_script_passes_and_sees_real_types(tmp_path):
    status, out = mypy(tmp_path, CLIENT)
    revealed = {int(line): kind for line, kind in
                re.findall(r'^.*typing_client\.py:(\d+): note: Revealed type is "(.*)"$', out, re.M)}
    expected = {number: line.split("# revealed: ")[1]
                for number, line in enumerate(CLIENT.read_text().splitlines(), 1)
                if "# revealed: " in line}
    assert expected and revealed == expected, out
    assert status == 0 and "error:" not in out, out


def test_what_the_functions_do_not_take_is_an_error(tmp_path):
    script = tmp_path / "misuse.py"
    script.write_text(
        "import apiset_table\n"
        "apiset_table.read_table(3)\n"
        "apiset_table.read_schema(b'').entries[0].name + 1\n"
        "apiset_table.Entry(name='a', flags=0, alias=False)\n")
    status, out = mypy(tmp_path, script)
    assert status == 1
    errors = re.findall(r"^misuse\.py:(\d+): error:", out, re.M)
    assert errors == ["2", "3", "4"], out


def test_the_package_passes_on_its_own(tmp_path):
    """Its public modules and what they import; the native half by its stub."""
    status, out = mypy(tmp_path, "-m", "apiset_table", "-m", "apiset_table.__main__",
                       "-m", "apiset_table._input", "-m", "apiset_table._imports")
    assert status == 0, out


def test_the_users_script_runs(tmp_path):
    module = tmp_path / "apisetschema.dll"
    module.write_bytes(schema_bytes.win10([("api-b-l1-1-0", [("", "b.dll")], 0),
                                           ("api-a-l1-1-0", [("", "a.dll")], 0)],
                                          hash_table=True).image)
    run = subprocess.run([sys.executable, str(CLIENT), str(module)], capture_output=True,
                         text=True, check=False)
    assert run.returncode == 0, run.stderr
    assert run.stdout.splitlines() == [f"{n} => {h}" for n, h in apiset_table.read_table(module)]
