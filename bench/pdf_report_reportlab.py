#!/usr/bin/env python3
"""The PDF dossier built with ReportLab, for the side-by-side run of bench_pdf_report.

Usage: pdf_report_reportlab.py INPUT.json OUTPUT.pdf
INPUT.json holds {"case": {...}, "findings": [...], "generated": "YYYY-MM-DD HH:MM:SS UTC",
"app_name", "app_version", "website"} as the bench writes it. The same document as ours:
US Letter, margins 40/40/40/50 with no frame padding, the same paragraph styles, the case
table and the findings table (header repeated), the footer with "Page n of N".
Prints the build time in seconds (reading the input and starting Python not counted).
"""
import html
import json
import sys
import time

from reportlab.lib import colors
from reportlab.lib.pagesizes import letter
from reportlab.lib.styles import ParagraphStyle
from reportlab.pdfgen import canvas
from reportlab.platypus import (BaseDocTemplate, Frame, HRFlowable, PageTemplate, Paragraph, Spacer,
                                Table, TableStyle)


def styles():
    def style(name, font, size, leading, colour, **extra):
        return ParagraphStyle(name, fontName=font, fontSize=size, leading=leading,
                              textColor=colors.HexColor(colour), **extra)
    return {
        "DocTitle": style("DocTitle", "Helvetica-Bold", 22, 26, "#00ff66"),
        "DocSubtitle": style("DocSubtitle", "Helvetica", 11, 15, "#8b949e"),
        "Heading1": style("Heading1", "Helvetica-Bold", 14, 18, "#0f141e", spaceBefore=12, spaceAfter=6),
        "Body": style("Body", "Helvetica", 9, 13, "#24292f"),
        "BoldLabel": style("BoldLabel", "Helvetica-Bold", 9, 13, "#0f141e"),
        "TableHeader": style("TableHeader", "Helvetica-Bold", 8, 11, "#ffffff"),
        "TableCell": style("TableCell", "Helvetica", 8, 11, "#24292f"),
        "Disclaimer": style("Disclaimer", "Helvetica-Oblique", 8, 11, "#57606a"),
    }


def make_canvas_class(footer_text):
    class NumberedCanvas(canvas.Canvas):
        def __init__(self, *args, **kwargs):
            canvas.Canvas.__init__(self, *args, **kwargs)
            self._saved_page_states = []

        def showPage(self):
            self._saved_page_states.append(dict(self.__dict__))
            self._startPage()

        def save(self):
            total = len(self._saved_page_states)
            for state in self._saved_page_states:
                self.__dict__.update(state)
                self.draw_page_number(total)
                canvas.Canvas.showPage(self)
            canvas.Canvas.save(self)

        def draw_page_number(self, page_count):
            self.saveState()
            self.setStrokeColor(colors.HexColor("#212b3d"))
            self.setLineWidth(0.5)
            self.line(40, 36, 572, 36)
            self.setFont("Helvetica", 8)
            self.setFillColor(colors.HexColor("#8b949e"))
            self.drawString(40, 24, footer_text)
            self.drawRightString(572, 24, f"Page {self._pageNumber} of {page_count}")
            self.restoreState()
    return NumberedCanvas


def truncate(text, limit=200, suffix="..."):
    return text if len(text) <= limit else text[: limit - len(suffix)] + suffix


def build(data, output_path):
    st = styles()
    case, findings = data["case"], data["findings"]
    esc = html.escape
    story = [
        Paragraph(f"{esc(data['app_name'])} \u2014 INTELLIGENCE REPORT", st["DocTitle"]),
        Paragraph(f"Generated on {data['generated']} | Publisher: TALVEK", st["DocSubtitle"]),
        Spacer(1, 10),
        HRFlowable(width="100%", thickness=1.5, color=colors.HexColor("#00ff66")),
        Spacer(1, 15),
    ]
    tags = ", ".join(case["tags"]) or "None"
    rows = [
        ["Case Title:", case["title"], "Investigator:", "Authorized Analyst"],
        ["Case ID:", case["id"], "Created Date:", case["created_at"][:19].replace("T", " ")],
        ["Tags:", tags, "Total Findings:", str(len(findings))],
    ]
    case_table = Table(
        [[Paragraph(esc(c), st["BoldLabel"] if i % 2 == 0 else st["Body"]) for i, c in enumerate(r)] for r in rows],
        colWidths=[90, 180, 90, 170])
    case_table.setStyle(TableStyle([
        ("BACKGROUND", (0, 0), (-1, -1), colors.HexColor("#f6f8fa")),
        ("BOX", (0, 0), (-1, -1), 0.5, colors.HexColor("#d0d7de")),
        ("INNERGRID", (0, 0), (-1, -1), 0.5, colors.HexColor("#eaeef2")),
        ("TOPPADDING", (0, 0), (-1, -1), 5),
        ("BOTTOMPADDING", (0, 0), (-1, -1), 5),
        ("VALIGN", (0, 0), (-1, -1), "TOP"),
    ]))
    story += [case_table, Spacer(1, 15),
              Paragraph("1. Executive Summary &amp; Methodology", st["Heading1"]),
              Paragraph(
                  "This dossier consolidates open-source intelligence and public exposure observations collected "
                  f"for Case '{esc(case['title'])}'. The investigation queried authorized public DNS infrastructure, "
                  "registration authority databases (RDAP/WHOIS), TLS certificates, Certificate Transparency logs, "
                  f"and public profile records. A total of <b>{len(findings)}</b> substantiated findings were "
                  "cataloged with cryptographic or protocol provenance.", st["Body"]),
              Spacer(1, 15),
              Paragraph("2. Detailed Findings &amp; Evidence Log", st["Heading1"])]
    if not findings:
        story.append(Paragraph("No findings recorded for this case.", st["Body"]))
    else:
        cell = st["TableCell"]
        table_rows = [[Paragraph(t, st["TableHeader"]) for t in
                       ("Category", "Title &amp; Observation", "Provider / Source", "Confidence")]]
        for f in findings:
            table_rows.append([
                Paragraph(f"<b>{esc(f['category'])}</b>", cell),
                Paragraph(f"<b>{esc(f['title'])}</b><br/>{esc(truncate(f['summary_value']))}", cell),
                Paragraph(esc(f["provider"]), cell),
                Paragraph(esc(f["confidence_name"]), cell),
            ])
        findings_table = Table(table_rows, colWidths=[120, 240, 110, 60], repeatRows=1)
        findings_table.setStyle(TableStyle([
            ("BACKGROUND", (0, 0), (-1, 0), colors.HexColor("#161b22")),
            ("BOX", (0, 0), (-1, -1), 0.5, colors.HexColor("#d0d7de")),
            ("INNERGRID", (0, 0), (-1, -1), 0.5, colors.HexColor("#eaeef2")),
            ("TOPPADDING", (0, 0), (-1, -1), 5),
            ("BOTTOMPADDING", (0, 0), (-1, -1), 5),
            ("VALIGN", (0, 0), (-1, -1), "TOP"),
        ]))
        story.append(findings_table)
    story += [Spacer(1, 20),
              Paragraph("3. Intelligence Standards &amp; Privacy Notice", st["Heading1"]),
              Paragraph(
                  "LEGAL &amp; PRIVACY REMINDER: All intelligence cataloged in this report was collected strictly "
                  "from publicly accessible network infrastructure, registries, and open records. Coarse heuristics "
                  "(such as IP geolocation and matching public handles) do not constitute proof of individual "
                  "identity, physical location, or culpability. This report is intended solely for authorized "
                  "security research, compliance auditing, and lawful investigations.", st["Disclaimer"])]

    doc = BaseDocTemplate(output_path, pagesize=letter, leftMargin=40, rightMargin=40, topMargin=40,
                          bottomMargin=50)
    frame = Frame(40, 50, letter[0] - 80, letter[1] - 90, leftPadding=0, rightPadding=0, topPadding=0,
                  bottomPadding=0)
    doc.addPageTemplates([PageTemplate(id="dossier", frames=[frame])])
    footer = f"{data['app_name']} v{data['app_version']}  |  Official Investigation Dossier  |  {data['website']}"
    doc.build(story, canvasmaker=make_canvas_class(footer))


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip().splitlines()[2])
        return 2
    with open(argv[1], encoding="utf-8") as fh:
        data = json.load(fh)
    start = time.perf_counter()
    build(data, argv[2])
    print(f"{time.perf_counter() - start:.6f}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
