#!/usr/bin/python3
"""Reads a Word document with python-docx and prints what a report test checks, as JSON:
the text inside each bookmark, every table's rows of cell texts, the number of inline pictures
and the text of every paragraph of the body."""
import json
import sys

import docx
from docx.oxml.ns import qn


def bookmark_texts(document):
    texts = {}
    body = document.element.body
    for start in body.iter(qn("w:bookmarkStart")):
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
    return texts


def main():
    document = docx.Document(sys.argv[1])
    out = {
        "bookmarks": bookmark_texts(document),
        "tables": [[[cell.text for cell in row.cells] for row in table.rows] for table in document.tables],
        "pictures": len(document.inline_shapes),
        "paragraphs": [p.text for p in document.paragraphs],
    }
    print(json.dumps(out))


if __name__ == "__main__":
    main()
