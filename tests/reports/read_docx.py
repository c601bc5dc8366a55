#!/usr/bin/python3
"""Reads a Word document with python-docx and prints what a report test checks, as JSON:
the text inside each bookmark (of the body, the page headers and the page footers), every
table's rows of cell texts, the number of inline pictures, the floating pictures (size in EMU and
rotation in degrees), the text of every paragraph of the body, of the page headers and footers,
and the document's default font."""
import json
import sys

import docx
from docx.oxml.ns import qn

WP = "{http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing}"
A = "{http://schemas.openxmlformats.org/drawingml/2006/main}"


def bookmark_texts(element, texts):
    for start in element.iter(qn("w:bookmarkStart")):
        name = start.get(qn("w:name"))
        ident = start.get(qn("w:id"))
        parts = []
        node = start.getnext()
        while node is not None:
            if node.tag == qn("w:bookmarkEnd") and node.get(qn("w:id")) == ident:
                break
            for t in node.iter(qn("w:t"), qn("w:br")):
                parts.append("\n" if t.tag == qn("w:br") else (t.text or ""))
            node = node.getnext()
        texts[name] = "".join(parts)


def floating(body):
    out = []
    for anchor in body.iter(WP + "anchor"):
        extent = anchor.find(WP + "extent")
        xfrm = next(anchor.iter(A + "xfrm"), None)
        rot = int(xfrm.get("rot", "0")) // 60000 if xfrm is not None else 0
        out.append({"cx": int(extent.get("cx")), "cy": int(extent.get("cy")), "rotation": rot})
    return out


def default_font(document):
    styles = document.styles.element
    for fonts in styles.iter(qn("w:rFonts")):
        return fonts.get(qn("w:ascii"))
    return ""


def main():
    document = docx.Document(sys.argv[1])
    texts = {}
    bookmark_texts(document.element.body, texts)
    headers, footers = [], []
    for section in document.sections:
        bookmark_texts(section.header._element, texts)
        bookmark_texts(section.footer._element, texts)
        headers += [p.text for p in section.header.paragraphs]
        footers += [p.text for p in section.footer.paragraphs]
    out = {
        "bookmarks": texts,
        "tables": [[[cell.text for cell in row.cells] for row in table.rows] for table in document.tables],
        "pictures": len(document.inline_shapes),
        "floating": floating(document.element.body),
        "paragraphs": [p.text for p in document.paragraphs],
        "headers": headers,
        "footers": footers,
        "font": default_font(document),
    }
    print(json.dumps(out))


if __name__ == "__main__":
    main()
