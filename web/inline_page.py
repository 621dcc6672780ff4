"""Writes the one-file page: page.html with its style in place of /*STYLE*/ and its scripts in
place of <!--SCRIPTS-->, each in a script element of its own, in the order given: the library's
first (whose wasm Emscripten inlined as base64), then the page's own scripts.

    inline_page.py PAGE.html STYLE.css OUTPUT.html SCRIPT.js...
"""

import pathlib
import sys


def inline_script(path):
    text = pathlib.Path(path).read_text(encoding="utf-8")
    # "</script" inside would end the element early; a script here never needs it.
    if "</script" in text.lower():
        sys.exit(f"{path} holds </script, which cannot be inlined")
    return f"<script>{text}</script>"


def main(page, style, output, *scripts):
    html = pathlib.Path(page).read_text(encoding="utf-8")
    markers = {
        "/*STYLE*/": pathlib.Path(style).read_text(encoding="utf-8"),
        "<!--SCRIPTS-->": "\n".join(inline_script(script) for script in scripts),
    }
    for marker, text in markers.items():
        if html.count(marker) != 1:
            sys.exit(f"{page} must hold {marker} once")
        before, after = html.split(marker)
        html = before + text + after
    pathlib.Path(output).write_text(html, encoding="utf-8")


if __name__ == "__main__":
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    main(*sys.argv[1:])
