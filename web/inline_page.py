"""Writes the one-file page: page.html with its style and its two scripts (the library's, whose
wasm Emscripten inlined as base64, and the page's own) put in place of their markers.

    inline_page.py PAGE.html STYLE.css LIBRARY.js PAGE.js OUTPUT.html
"""

import pathlib
import sys


def inline_script(text, name):
    # "</script" inside would end the element early; a script here never needs it.
    if "</script" in text.lower():
        sys.exit(f"{name} holds </script, which cannot be inlined")
    return text


def main(page, style, library, script, output):
    html = pathlib.Path(page).read_text(encoding="utf-8")
    parts = {
        "/*STYLE*/": pathlib.Path(style).read_text(encoding="utf-8"),
        "/*LIBRARY*/": inline_script(pathlib.Path(library).read_text(encoding="utf-8"), library),
        "/*PAGE*/": inline_script(pathlib.Path(script).read_text(encoding="utf-8"), script),
    }
    for marker, text in parts.items():
        if html.count(marker) != 1:
            sys.exit(f"{page} must hold {marker} once")
        before, after = html.split(marker)
        html = before + text + after
    pathlib.Path(output).write_text(html, encoding="utf-8")


if __name__ == "__main__":
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    main(*sys.argv[1:])
