#!/usr/bin/env python3
"""Writes the benchmark inputs: a ~50-page DOCX, an XLSX with 100,000 cells and a 2 MB HTML
page. Standard library only; the output is the same on every run (fixed seed)."""

import random
import sys
import zipfile
from pathlib import Path
from xml.sax.saxutils import escape

W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'
S = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
WORDS = ("report revenue growth region north south quarter market product customer service "
         "analysis forecast budget team project delivery quality risk plan review result").split()


def sentence(rng, n):
    return " ".join(rng.choice(WORDS) for _ in range(n)).capitalize() + "."


def make_docx(path, rng):
    body = []
    for page in range(50):
        body.append(f'<w:p><w:pPr><w:pStyle w:val="Heading{1 + page % 3}"/></w:pPr>'
                    f'<w:r><w:t>Section {page + 1}</w:t></w:r></w:p>')
        for _ in range(6):
            runs = []
            for k in range(4):
                props = "<w:rPr><w:b/></w:rPr>" if k == 1 else ("<w:rPr><w:i/></w:rPr>" if k == 3 else "")
                runs.append(f'<w:r>{props}<w:t xml:space="preserve">{escape(sentence(rng, 18))} </w:t></w:r>')
            body.append("<w:p>" + "".join(runs) + "</w:p>")
        for _ in range(4):
            body.append('<w:p><w:pPr><w:numPr><w:ilvl w:val="0"/><w:numId w:val="1"/></w:numPr></w:pPr>'
                        f'<w:r><w:t>{escape(sentence(rng, 8))}</w:t></w:r></w:p>')
        rows = []
        for _ in range(6):
            cells = "".join(f'<w:tc><w:p><w:r><w:t>{rng.randint(0, 99999)}</w:t></w:r></w:p></w:tc>'
                            for _ in range(4))
            rows.append(f"<w:tr>{cells}</w:tr>")
        body.append("<w:tbl>" + "".join(rows) + "</w:tbl>")
    document = (f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<w:document {W}><w:body>'
                + "".join(body) + "</w:body></w:document>")
    # A complete package (content types, relationships) so that other readers accept it too.
    content_types = ('<?xml version="1.0" encoding="UTF-8"?>'
                     '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
                     '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
                     '<Default Extension="xml" ContentType="application/xml"/>'
                     '<Override PartName="/word/document.xml" ContentType="application/'
                     'vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>')
    rels = ('<?xml version="1.0" encoding="UTF-8"?>'
            '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
            'relationships/officeDocument" Target="word/document.xml"/></Relationships>')
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", content_types)
        z.writestr("_rels/.rels", rels)
        z.writestr("word/document.xml", document)


def column_name(index):
    name = ""
    index += 1
    while index:
        index, rest = divmod(index - 1, 26)
        name = chr(65 + rest) + name
    return name


def make_xlsx(path, rng):
    strings = [sentence(rng, 3) for _ in range(2000)]
    rows = []
    for r in range(1, 10001):
        cells = []
        for c in range(10):
            ref = f"{column_name(c)}{r}"
            if c % 2 == 0:
                cells.append(f'<c r="{ref}" t="s"><v>{rng.randrange(len(strings))}</v></c>')
            else:
                cells.append(f'<c r="{ref}"><v>{rng.random() * 1000:.3f}</v></c>')
        rows.append(f'<row r="{r}">' + "".join(cells) + "</row>")
    sheet = f'<?xml version="1.0" encoding="UTF-8"?>\n<worksheet {S}><sheetData>' + "".join(rows) + \
            "</sheetData></worksheet>"
    sst = f'<?xml version="1.0" encoding="UTF-8"?>\n<sst {S} count="{len(strings)}">' + \
          "".join(f"<si><t>{escape(s)}</t></si>" for s in strings) + "</sst>"
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", "<Types/>")
        z.writestr("xl/sharedStrings.xml", sst)
        z.writestr("xl/worksheets/sheet1.xml", sheet)


def make_html(path, rng):
    parts = ["<!DOCTYPE html><html><head><title>Bench</title><style>p{margin:0}</style>"
             "<script>var x = 1;</script></head><body>"]
    size = 0
    n = 0
    while size < 2 * 1024 * 1024:
        n += 1
        block = [f"<h2>Part {n}</h2>",
                 f"<p>{escape(sentence(rng, 20))} <strong>{escape(sentence(rng, 3))}</strong> "
                 f'<a href="https://example.org/{n}" title="t{n}">link {n}</a> <em>{escape(sentence(rng, 4))}</em> '
                 f"<code>x_{n} = {n}</code></p>",
                 "<ul>" + "".join(f"<li>{escape(sentence(rng, 6))}<ul><li>nested {k}</li></ul></li>" for k in range(3))
                 + "</ul>",
                 f'<pre><code class="language-python">def f{n}(x):\n    return x * {n}\n</code></pre>',
                 "<table><thead><tr><th>A</th><th>B</th><th>C</th></tr></thead><tbody>"
                 + "".join(f"<tr><td>{rng.randint(0, 999)}</td><td>{escape(rng.choice(WORDS))}</td><td>{k}</td></tr>"
                           for k in range(4)) + "</tbody></table>",
                 f"<blockquote><p>{escape(sentence(rng, 12))}</p></blockquote>"]
        text = "\n".join(block)
        size += len(text)
        parts.append(text)
    parts.append("</body></html>")
    Path(path).write_text("\n".join(parts), encoding="utf-8")


def main():
    out = Path(sys.argv[1] if len(sys.argv) > 1 else ".")
    out.mkdir(parents=True, exist_ok=True)
    make_docx(out / "large.docx", random.Random(1))
    make_xlsx(out / "cells.xlsx", random.Random(2))
    make_html(out / "page.html", random.Random(3))


if __name__ == "__main__":
    main()
