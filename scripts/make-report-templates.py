#!/usr/bin/env python3
"""Writes the five customer-report templates (Word documents) into resources/files.

The templates are our own: a title, the job information, the statistics of the job type, the
tables the report fills and the place for the chart pictures, each marked by a bookmark. Each
fact is shown once in the body; its second bookmark lies in the page header or footer (job
information) or gives the summary's rounded figure (statistics). The font is Arial, which every
office suite has or replaces by a metric twin. Only the standard library is used and every time
stamp is fixed, so the output is byte for byte the same at each run. Run it after changing the
layout and commit the result:

    python3 scripts/make-report-templates.py
"""
import os
import sys
import zipfile
from xml.sax.saxutils import escape

W_NS = "http://schemas.openxmlformats.org/wordprocessingml/2006/main"
R_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
FONT = "Arial"

_next_id = [0]


def bookmark(name, placeholder=""):
    _next_id[0] += 1
    i = _next_id[0]
    run_ = f'<w:r><w:t xml:space="preserve">{escape(placeholder)}</w:t></w:r>' if placeholder else ""
    return f'<w:bookmarkStart w:id="{i}" w:name="{name}"/>{run_}<w:bookmarkEnd w:id="{i}"/>'


def run(text, bold=False):
    props = "<w:rPr><w:b/></w:rPr>" if bold else ""
    return f'<w:r>{props}<w:t xml:space="preserve">{escape(text)}</w:t></w:r>'


def tab():
    return "<w:r><w:tab/></w:r>"


def para(*parts, style=None, tabs=None, hanging=None):
    props = ""
    if style or tabs or hanging:
        props = "<w:pPr>"
        if style:
            props += f'<w:pStyle w:val="{style}"/>'
        if tabs:
            props += "<w:tabs>" + "".join(f'<w:tab w:val="left" w:pos="{t}"/>' for t in tabs) + "</w:tabs>"
        if hanging:
            # Lines after the first (an address) start under the value, not under the label.
            props += f'<w:ind w:left="{hanging}" w:hanging="{hanging}"/>'
        props += "</w:pPr>"
    return f"<w:p>{props}{''.join(parts)}</w:p>"


def field(label, name):
    """A paragraph 'label<TAB><bookmark>': the value lines up with the others, also its later lines."""
    return para(run(label, bold=True), tab(), bookmark(name), tabs=[2880], hanging=2880)


def cell(content, width):
    if not content.startswith("<w:p"):
        content = para(run(content)) if content else para()
    return f'<w:tc><w:tcPr><w:tcW w:w="{width}" w:type="dxa"/></w:tcPr>{content}</w:tc>'


def table(rows, widths, header=True):
    borders = "".join(
        f'<w:{side} w:val="single" w:sz="4" w:space="0" w:color="808080"/>'
        for side in ("top", "left", "bottom", "right", "insideH", "insideV"))
    grid = "".join(f'<w:gridCol w:w="{w}"/>' for w in widths)
    body = ""
    for k, r in enumerate(rows):
        cells = []
        for j, c in enumerate(r):
            text = c
            if header and k == 0 and c and not c.startswith("<w:p"):
                text = para(run(c, bold=True))
            cells.append(cell(text, widths[j]))
        body += "<w:tr>" + "".join(cells) + "</w:tr>"
    return (f'<w:tbl><w:tblPr><w:tblW w:w="0" w:type="auto"/><w:tblBorders>{borders}</w:tblBorders>'
            f"</w:tblPr><w:tblGrid>{grid}</w:tblGrid>{body}</w:tbl>" + para())


def heading(text):
    return para(run(text), style="Heading1")


# The column headings of the record tables: the captions of the job type's four choices.
CHOICES = {
    0: ["Treating pressure", "Rate", "Density", "Total"],
    1: ["Depth", "Speed", "Tension", "WHP"],
    2: ["Treating pressure", "Rate", "Density", "Total"],
    3: ["Depth", "Speed", "Tension", "WHP"],
    4: ["Pump rate", "Total volume", "Treating pressure", "Casing pressure"],
}
RECORD_ROWS = ["First record", "Last record", "Maximum of the main value", "Maximum of the first value",
               "Minimum of the main value", "Minimum of the first value"]


def job_information():
    # Client and well have their second bookmark here; the page header holds the first ones.
    return "".join([
        heading("Job information"),
        field("Client:", "header_client2"),
        field("Lease:", "header_lease"),
        field("Well:", "header_well2"),
        field("Field:", "body_field"),
        field("County:", "body_county"),
        field("State:", "body_state"),
        field("Country:", "body_country"),
        field("Client representative:", "body_clientrep"),
        field("Prepared by:", "body_prepby"),
        field("Date prepared:", "body_dateprep"),
        field("Service company:", "body_servcompany"),
        field("Address:", "body_address"),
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
    # One row that receives the headings; the fill keeps as many columns as the job has values.
    return (heading("Job data") + para(run("One line a minute, with the comments of the job.")) +
            table([[""] * 6], [1400] + [1550] * 5, header=False))


def statistics_lines(rows):
    """Tab-aligned lines: a caption, then maximum, average and minimum (bookmark or None)."""
    out = [para(run("", bold=True), tab(), run("Maximum", bold=True), tab(), run("Average", bold=True), tab(),
                run("Minimum", bold=True), tabs=[2880, 5040, 7200])]
    for caption, names in rows:
        parts = [run(caption, bold=True)]
        for name in names:
            parts.append(tab())
            if name:
                parts.append(bookmark(name))
        out.append(para(*parts, tabs=[2880, 5040, 7200]))
    return "".join(out)


def statistics(job_type):
    if job_type in (0, 2):
        first, second = "treating pressure", "rate"
    else:
        first, second = "depth", "speed"
    summary = para(run("Summary: ", bold=True), run(f"maximum {first} "), bookmark("max_tp2"),
                   run(", average "), bookmark("avg_tp2"), run(", minimum "), bookmark("min_tp2"),
                   run(f"; maximum {second} "), bookmark("max_rate"), run(", average "), bookmark("avg_rate"),
                   run("."))
    lines = statistics_lines([(first.capitalize(), ["max_tp", "avg_tp", "min_tp"]),
                              (second.capitalize(), ["max_sr", "avg_sr", "min_sr"])])
    # Table 1: the summary row (a rate in bbl/min; coiled tubing's speed carries its unit).
    heading_ = "Maximum rate (bbl/min)" if job_type in (0, 2) else f"Maximum {second}"
    summary_table = table([[heading_, "Duration (min)"], ["", ""]], [4500, 4500])
    return heading("Statistics") + summary + lines + summary_table


def acid_tables():
    out = [heading("Statistics")]
    # Table 1: the treatment's figures.
    out.append(table([[para(run("Treating pressure", bold=True)), ""],
                      ["Maximum", para(bookmark("max_tp2"))],
                      ["Minimum", para(bookmark("min_tp2"))],
                      ["Average", para(bookmark("avg_tp2"))],
                      [para(run("Pump rate", bold=True)), ""],
                      ["Maximum", para(bookmark("max_rate"))],
                      ["Average", para(bookmark("avg_rate"))]], [4500, 4500], header=False))
    # Table 2: the completion as the job information gives it.
    out.append(heading("Completion"))
    rows = [["Tubing size", "tubingSize"], ["Tubing capacity (bbl/ft)", "tubingInFt"],
            ["End of tubing (ft)", "endOfTbg"], ["Top perforation (ft)", "topPerf"],
            ["Bottom perforation (ft)", "bottomPerf"], ["Casing capacity (bbl/ft)", "casingInFt"]]
    out.append(table([[r[0], para(bookmark(r[1]))] for r in rows], [4500, 4500], header=False))
    # Table 3: the data table.
    out.append(data_table())
    # Table 4: the volumes to the perforations.
    out.append(heading("Volumes"))
    vols = [["Tubing volume (bbl)", "tbgCapacity"], ["End of tubing to top perforation (bbl)", "tbgTopPerf"],
            ["End of tubing to bottom perforation (bbl)", "tbgBottomPerf"],
            ["Flush to top perforation (bbl)", "flushTopPerf"],
            ["Flush to bottom perforation (bbl)", "flushBottomPerf"]]
    out.append(table([[r[0], para(bookmark(r[1]))] for r in vols], [4500, 4500], header=False))
    # Tables 5 to 10: the records.
    out.append(heading("Records"))
    out.append(record_tables(4))
    return "".join(out)


def body(job_type, title):
    parts = [para(bookmark("logo")), para(bookmark("body_reporttitle", title), style="Title"),
             para(run("Customer report"))]
    parts.append(job_information())
    if job_type == 4:
        parts.append(acid_tables())
    else:
        if job_type == 1:
            parts.append(heading("Statistics"))
            parts.append(field("Maximum depth:", "max_depth"))
            # Table 1: the summary row.
            parts.append(table([["Maximum depth", "Tension at maximum depth", "Duration (min)"], ["", "", ""]],
                               [3000, 3000, 3000]))
        else:
            parts.append(statistics(job_type))
        # Table 2 the first record, table 3 the data table, tables 4 to 8 the rest.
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
    sect = ('<w:sectPr><w:headerReference w:type="default" r:id="rIdHeader"/>'
            '<w:footerReference w:type="default" r:id="rIdFooter"/>'
            '<w:pgSz w:w="12240" w:h="15840"/><w:pgMar w:top="1080" w:right="1080" '
            'w:bottom="1080" w:left="1080" w:header="540" w:footer="540" w:gutter="0"/></w:sectPr>')
    return "".join(parts) + sect


def document_xml(job_type, title):
    return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
            f'<w:document xmlns:w="{W_NS}" xmlns:r="{R_NS}"><w:body>{body(job_type, title)}</w:body></w:document>')


def header_xml(title):
    # The first bookmarks of client, well, state and country: on every page.
    text = para(run(f"{title} report", bold=True), run("    Client: "), bookmark("header_client"),
                run("    Well: "), bookmark("header_well"), run("    State: "), bookmark("header_state"),
                run("    Country: "), bookmark("header_country"), style="Header")
    return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
            f'<w:hdr xmlns:w="{W_NS}" xmlns:r="{R_NS}">{text}</w:hdr>')


def footer_xml():
    # The second bookmarks of who prepared the report, when and for whom, and where.
    page = ('<w:fldSimple w:instr=" PAGE "><w:r><w:t>1</w:t></w:r></w:fldSimple>')
    text = para(run("Prepared by "), bookmark("body_prepby2"), run(" for "), bookmark("body_clientrep2"),
                run(" on "), bookmark("body_dateprep2"), run("    Field: "), bookmark("body_field2"),
                run("    County: "), bookmark("body_county2"), run("    Page "), page, style="Footer")
    return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
            f'<w:ftr xmlns:w="{W_NS}" xmlns:r="{R_NS}">{text}</w:ftr>')


STYLES = f'''<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<w:styles xmlns:w="{W_NS}">
<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii="{FONT}" w:hAnsi="{FONT}" w:eastAsia="{FONT}" w:cs="{FONT}"/><w:sz w:val="20"/></w:rPr></w:rPrDefault></w:docDefaults>
<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/></w:style>
<w:style w:type="paragraph" w:styleId="Title"><w:name w:val="Title"/><w:basedOn w:val="Normal"/><w:rPr><w:b/><w:sz w:val="40"/></w:rPr></w:style>
<w:style w:type="paragraph" w:styleId="Heading1"><w:name w:val="heading 1"/><w:basedOn w:val="Normal"/><w:pPr><w:keepNext/><w:spacing w:before="240" w:after="80"/></w:pPr><w:rPr><w:b/><w:sz w:val="28"/></w:rPr></w:style>
<w:style w:type="paragraph" w:styleId="Header"><w:name w:val="header"/><w:basedOn w:val="Normal"/><w:pPr><w:pBdr><w:bottom w:val="single" w:sz="4" w:space="1" w:color="808080"/></w:pBdr></w:pPr><w:rPr><w:sz w:val="16"/></w:rPr></w:style>
<w:style w:type="paragraph" w:styleId="Footer"><w:name w:val="footer"/><w:basedOn w:val="Normal"/><w:pPr><w:pBdr><w:top w:val="single" w:sz="4" w:space="1" w:color="808080"/></w:pBdr></w:pPr><w:rPr><w:sz w:val="16"/></w:rPr></w:style>
</w:styles>'''

FONT_TABLE = f'''<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<w:fonts xmlns:w="{W_NS}"><w:font w:name="{FONT}"><w:panose1 w:val="020B0604020202020204"/><w:charset w:val="00"/><w:family w:val="swiss"/><w:pitch w:val="variable"/></w:font></w:fonts>'''

CONTENT_TYPES = '''<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">
<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>
<Default Extension="xml" ContentType="application/xml"/>
<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>
<Override PartName="/word/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"/>
<Override PartName="/word/fontTable.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.fontTable+xml"/>
<Override PartName="/word/header1.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.header+xml"/>
<Override PartName="/word/footer1.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.footer+xml"/>
</Types>'''

PACKAGE_RELS = '''<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>
</Relationships>'''

DOCUMENT_RELS = '''<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rIdStyles" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>
<Relationship Id="rIdFonts" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/fontTable" Target="fontTable.xml"/>
<Relationship Id="rIdHeader" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/header" Target="header1.xml"/>
<Relationship Id="rIdFooter" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/footer" Target="footer1.xml"/>
</Relationships>'''

TEMPLATES = [
    (0, "Cementing", "CementingCustomerReportTemplate.docx"),
    (1, "Slickline", "SlicklineCustomerReportTemplate.docx"),
    (2, "Pumping", "PumpingCustomerReportTemplate.docx"),
    (3, "Coiled Tubing", "CoiledTubingCustomerReportTemplate.docx"),
    (4, "Acid", "AcidizingCustomerReportTemplate.docx"),
]


def write(path, job_type, title):
    _next_id[0] = 0
    entries = [("[Content_Types].xml", CONTENT_TYPES), ("_rels/.rels", PACKAGE_RELS),
               ("word/document.xml", document_xml(job_type, title)),
               ("word/header1.xml", header_xml(title)), ("word/footer1.xml", footer_xml()),
               ("word/_rels/document.xml.rels", DOCUMENT_RELS), ("word/styles.xml", STYLES),
               ("word/fontTable.xml", FONT_TABLE)]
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
