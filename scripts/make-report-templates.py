#!/usr/bin/env python3
"""Writes the five customer-report templates (Word documents) into resources/files.

The templates are our own: a title, the job information, the statistics of the job type, the
tables the report fills and the place for the chart pictures, each marked by a bookmark. Only the
standard library is used and every time stamp is fixed, so the output is byte for byte the same at
each run. Run it after changing the layout and commit the result:

    python3 scripts/make-report-templates.py
"""
import os
import sys
import zipfile
from xml.sax.saxutils import escape

W_NS = "http://schemas.openxmlformats.org/wordprocessingml/2006/main"
R_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"

_next_id = [0]


def bookmark(name, placeholder=""):
    _next_id[0] += 1
    i = _next_id[0]
    run = f'<w:r><w:t xml:space="preserve">{escape(placeholder)}</w:t></w:r>' if placeholder else ""
    return f'<w:bookmarkStart w:id="{i}" w:name="{name}"/>{run}<w:bookmarkEnd w:id="{i}"/>'


def run(text, bold=False):
    props = "<w:rPr><w:b/></w:rPr>" if bold else ""
    return f'<w:r>{props}<w:t xml:space="preserve">{escape(text)}</w:t></w:r>'


def para(*parts, style=None):
    props = f'<w:pPr><w:pStyle w:val="{style}"/></w:pPr>' if style else ""
    return f"<w:p>{props}{''.join(parts)}</w:p>"


def labelled(label, *names):
    """A paragraph 'label <bookmark>' with one or more bookmarks separated by ' / '."""
    parts = [run(label + " ", bold=True)]
    for k, name in enumerate(names):
        if k:
            parts.append(run(" / "))
        parts.append(bookmark(name))
    return para(*parts)


def cell(content, width):
    if not content.startswith("<w:p"):
        content = para(run(content)) if content else para()
    return f'<w:tc><w:tcPr><w:tcW w:w="{width}" w:type="dxa"/></w:tcPr>{content}</w:tc>'


def table(rows, widths):
    borders = "".join(
        f'<w:{side} w:val="single" w:sz="4" w:space="0" w:color="808080"/>'
        for side in ("top", "left", "bottom", "right", "insideH", "insideV"))
    grid = "".join(f'<w:gridCol w:w="{w}"/>' for w in widths)
    body = "".join("<w:tr>" + "".join(cell(c, widths[k]) for k, c in enumerate(r)) + "</w:tr>"
                   for r in rows)
    return (f'<w:tbl><w:tblPr><w:tblW w:w="0" w:type="auto"/><w:tblBorders>{borders}</w:tblBorders>'
            f"</w:tblPr><w:tblGrid>{grid}</w:tblGrid>{body}</w:tbl>" + para())


def heading(text):
    return para(run(text), style="Heading1")


CHOICES = {
    0: ["Treating Pressure", "Rate", "Density", "Total"],
    1: ["Depth", "Speed", "Tension", "WHP"],
    2: ["Treating Pressure", "Rate", "Density", "Total"],
    3: ["Depth", "Speed", "Tension", "WHP"],
    4: ["Pump Rate", "Total Volume", "Treating Pressure", "Casing Pressure"],
}
RECORD_ROWS = ["First record", "Last record", "Maximum of the main value", "Maximum of the first value",
               "Minimum of the main value", "Minimum of the first value"]


def job_information():
    return "".join([
        heading("Job information"),
        labelled("Client:", "header_client", "header_client2"),
        labelled("Lease:", "header_lease"),
        labelled("Well:", "header_well", "header_well2"),
        labelled("Field:", "body_field", "body_field2"),
        labelled("County:", "body_county", "body_county2"),
        labelled("State:", "header_state", "body_state"),
        labelled("Country:", "header_country", "body_country"),
        labelled("Client representative:", "body_clientrep", "body_clientrep2"),
        labelled("Date prepared:", "body_dateprep", "body_dateprep2"),
        labelled("Prepared by:", "body_prepby", "body_prepby2"),
        labelled("Service company:", "body_servcompany"),
        labelled("Address:", "body_address"),
    ])


def record_tables(job_type):
    """The six tables of single records. Their last row receives the record."""
    out = []
    names = CHOICES[job_type]
    for label in RECORD_ROWS:
        out.append(para(run(label, bold=True)))
        if job_type == 4:
            head = ["Time", "Notes"] + names
            out.append(table([head, [""] * 6], [1300, 1500] + [1500] * 4))
        else:
            head = ["Event", "Time", "Notes"] + names
            out.append(table([head, [label, "", ""] + [""] * 4], [1500, 1100, 1100] + [1300] * 4))
    return "".join(out)


def data_table():
    return (heading("Job data") + para(run("One line a minute, with the comments of the job.")) +
            table([[""] * 6], [1400] + [1550] * 5))


def body(job_type, title):
    parts = [para(bookmark("logo")), para(bookmark("body_reporttitle", title), style="Title"),
             para(run("Customer report"))]
    parts.append(job_information())
    parts.append(heading("Statistics"))
    if job_type in (0, 2, 3):
        parts += [labelled("Maximum treating pressure:", "max_tp", "max_tp2"),
                  labelled("Average treating pressure:", "avg_tp", "avg_tp2"),
                  labelled("Minimum treating pressure:", "min_tp", "min_tp2"),
                  labelled("Maximum rate:", "max_sr", "max_rate"),
                  labelled("Average rate:", "avg_sr", "avg_rate"),
                  labelled("Minimum rate:", "min_sr")]
        parts.append(table([["Maximum rate (bbl/min)", "Duration (min)"], ["", ""]], [4500, 4500]))
    elif job_type == 1:
        parts.append(labelled("Maximum depth:", "max_depth"))
        parts.append(table([["Maximum depth", "Tension at maximum depth", "Duration (min)"], ["", "", ""]],
                           [3000, 3000, 3000]))
    else:
        parts.append(heading("Completion"))
        cells = [["Tubing size", bookmark("tubingSize")], ["Tubing length (ft)", bookmark("tubingInFt")],
                 ["End of tubing", bookmark("endOfTbg")], ["Top perforation", bookmark("topPerf")],
                 ["Bottom perforation", bookmark("bottomPerf")], ["Casing length (ft)", bookmark("casingInFt")]]
        parts.append(table([[c[0], para(c[1])] for c in cells], [4500, 4500]))
        vols = [["Tubing capacity (bbl)", bookmark("tbgCapacity")],
                ["Tubing to top perforation (bbl)", bookmark("tbgTopPerf")],
                ["Tubing to bottom perforation (bbl)", bookmark("tbgBottomPerf")],
                ["Flush to top perforation (bbl)", bookmark("flushTopPerf")],
                ["Flush to bottom perforation (bbl)", bookmark("flushBottomPerf")]]
        parts.append(table([[c[0], para(c[1])] for c in vols], [4500, 4500]))
    if job_type == 4:
        # Tables 1 and 2 above; the data table is table 3, the treatment summary table 4.
        parts.append(data_table())
        parts.append(heading("Treatment"))
        parts.append(table([["Treating pressure (max / min / avg)",
                             para(bookmark("max_tp2"), run(" / "), bookmark("min_tp2"), run(" / "),
                                  bookmark("avg_tp2"))],
                            ["Pump rate (max / avg)", para(bookmark("max_rate"), run(" / "), bookmark("avg_rate"))]],
                           [4500, 4500]))
        parts.append(heading("Records"))
        parts.append(record_tables(4))
    else:
        # Table 1 above; table 2 the first record, table 3 the data table, tables 4 to 8 the rest.
        rec = record_tables(job_type)
        first_end = rec.find("</w:tbl>") + len("</w:tbl>") + len(para())
        parts.append(heading("Records"))
        parts.append(rec[:first_end])
        parts.append(data_table())
        parts.append(heading("Records (continued)"))
        parts.append(rec[first_end:])
    parts.append(heading("Comments"))
    parts.append(para(run("Comments of the job are listed in the job data table.")))
    parts.append(heading("Charts"))
    parts.append(para(bookmark("graph")))
    sect = ('<w:sectPr><w:pgSz w:w="12240" w:h="15840"/><w:pgMar w:top="1080" w:right="1080" '
            'w:bottom="1080" w:left="1080" w:header="720" w:footer="720" w:gutter="0"/></w:sectPr>')
    return "".join(parts) + sect


def document_xml(job_type, title):
    _next_id[0] = 0
    return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
            f'<w:document xmlns:w="{W_NS}" xmlns:r="{R_NS}"><w:body>{body(job_type, title)}</w:body></w:document>')


STYLES = f'''<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<w:styles xmlns:w="{W_NS}">
<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii="Liberation Sans" w:hAnsi="Liberation Sans" w:cs="Liberation Sans"/><w:sz w:val="20"/></w:rPr></w:rPrDefault></w:docDefaults>
<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/></w:style>
<w:style w:type="paragraph" w:styleId="Title"><w:name w:val="Title"/><w:basedOn w:val="Normal"/><w:rPr><w:b/><w:sz w:val="40"/></w:rPr></w:style>
<w:style w:type="paragraph" w:styleId="Heading1"><w:name w:val="heading 1"/><w:basedOn w:val="Normal"/><w:pPr><w:spacing w:before="240" w:after="80"/></w:pPr><w:rPr><w:b/><w:sz w:val="28"/></w:rPr></w:style>
</w:styles>'''

CONTENT_TYPES = '''<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">
<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>
<Default Extension="xml" ContentType="application/xml"/>
<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>
<Override PartName="/word/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"/>
</Types>'''

PACKAGE_RELS = '''<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>
</Relationships>'''

DOCUMENT_RELS = '''<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rIdStyles" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>
</Relationships>'''

TEMPLATES = [
    (0, "Cementing", "CementingCustomerReportTemplate.docx"),
    (1, "Slickline", "SlicklineCustomerReportTemplate.docx"),
    (2, "Pumping", "PumpingCustomerReportTemplate.docx"),
    (3, "Coiled Tubing", "CoiledTubingCustomerReportTemplate.docx"),
    (4, "Acid", "AcidizingCustomerReportTemplate.docx"),
]


def write(path, job_type, title):
    entries = [("[Content_Types].xml", CONTENT_TYPES), ("_rels/.rels", PACKAGE_RELS),
               ("word/document.xml", document_xml(job_type, title)),
               ("word/_rels/document.xml.rels", DOCUMENT_RELS), ("word/styles.xml", STYLES)]
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in entries:
            info = zipfile.ZipInfo(name, date_time=(2026, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o644 << 16
            z.writestr(info, text.encode("utf-8"))


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "resources", "files")
    for job_type, title, name in TEMPLATES:
        write(os.path.join(out, name), job_type, title)


if __name__ == "__main__":
    main()
