#!/usr/bin/env python3
"""Writes the pathological converter inputs into the folder named on the command line.

Each is small on disk (or at least within the converters' 50 MB input limit) and was once
slow enough to stall a conversion for minutes:

  many-sheets.xlsx         400 worksheets of about 1 MB of XML each
  overlapping-entries.xlsx 5,000 worksheet entries that all point at one compressed stream
  attributes.html          one element with a million attributes
  nested-quotes.html       200 nested block quotes around 5 million lines of preformatted text
  nested-lists.html        200 nested lists around the same
  friendly.html            ordinary paragraphs, as large as the nested pages, for comparison
"""
import io
import os
import struct
import sys
import zipfile
import zlib

out = sys.argv[1]
os.makedirs(out, exist_ok=True)

SHEET_HEAD = ('<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
              '<sheetData>')
SHEET_TAIL = '</sheetData></worksheet>'


def sheet_xml(rows):
    # Alike rows compress well, so the workbook stays under the 50 MB input limit.
    return SHEET_HEAD + '<row><c r="A1"><v>1</v></c><c r="B1" t="str"><v>row</v></c></row>' * rows + SHEET_TAIL


def write(name, data):
    with open(os.path.join(out, name), 'wb') as f:
        f.write(data)


# 400 sheets of ~1 MB each: one sheet text, compressed once, stored 400 times.
big = sheet_xml(16000).encode()
buf = io.BytesIO()
with zipfile.ZipFile(buf, 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('[Content_Types].xml', '<Types/>')
    for i in range(1, 401):
        z.writestr(f'xl/worksheets/sheet{i}.xml', big)
write('many-sheets.xlsx', buf.getvalue())

# 5,000 central-directory entries sharing one local entry and its compressed data.
data = sheet_xml(20000).encode()
packed = zlib.compress(data, 9)[2:-4]  # raw deflate
crc = zlib.crc32(data)
name0 = b'xl/worksheets/sheet1.xml'
local = struct.pack('<IHHHHHIIIHH', 0x04034b50, 20, 0, 8, 0, 0, crc, len(packed), len(data), len(name0), 0) + name0
central = b''
count = 5000
for i in range(1, count + 1):
    name = f'xl/worksheets/sheet{i}.xml'.encode()
    central += struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 20, 20, 0, 8, 0, 0, crc, len(packed), len(data),
                           len(name), 0, 0, 0, 0, 0, 0) + name
offset = len(local) + len(packed)
end = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, count, count, len(central), offset, 0)
write('overlapping-entries.xlsx', local + packed + central + end)

# A million attributes on one element.
attrs = ' '.join(f'a{i}=1' for i in range(1_000_000))
write('attributes.html', f'<!doctype html><div {attrs}>text</div>'.encode())

# Every line of the preformatted text inside gets each level's prefix.
lines = 'line\n' * 5_000_000
write('nested-quotes.html', ('<!doctype html>' + '<blockquote>' * 200 + '<pre>' + lines + '</pre>' +
                             '</blockquote>' * 200).encode())
write('nested-lists.html', ('<!doctype html>' + '<ul><li>' * 200 + '<pre>' + lines + '</pre>' + '</li></ul>' * 200).encode())
write('friendly.html', ('<!doctype html>' + '<p>line line line line line line</p>\n' * 640_000).encode())
