#!/usr/bin/env python3
"""Writes the binary seeds of the fuzz targets into DIR/<target>/: small valid
workbooks and packages like the tests make, and the hostile files the readers
were mended for (a sparse workbook, a workbook repeating one long shared text,
a package with more entries than allowed). The text seeds live in
tests/fuzz/semillas/; the readers also get the text of the real PDFs when
pdftotext and the shared fixtures are at hand."""
import io
import os
import shutil
import subprocess
import sys
import zipfile

NS = ('xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
      'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"')
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"


def libro(datos, cadenas=None):
    hoja = '<worksheet %s><sheetData>%s</sheetData></worksheet>' % (NS, datos)
    rels = ('<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Id="rId1" Type="%sworksheet" Target="worksheets/sheet1.xml"/>'
            '<Relationship Id="rId2" Type="%ssharedStrings" Target="sharedStrings.xml"/>'
            '</Relationships>' % (REL, REL))
    b = io.BytesIO()
    with zipfile.ZipFile(b, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr('[Content_Types].xml',
                   '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>')
        z.writestr('_rels/.rels',
                   '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                   '<Relationship Id="rId1" Type="%sofficeDocument" Target="xl/workbook.xml"/>'
                   '</Relationships>' % REL)
        z.writestr('xl/workbook.xml',
                   '<workbook %s><sheets><sheet name="H" sheetId="1" r:id="rId1"/></sheets></workbook>' % NS)
        z.writestr('xl/_rels/workbook.xml.rels', rels)
        z.writestr('xl/worksheets/sheet1.xml', hoja)
        if cadenas is not None:
            z.writestr('xl/sharedStrings.xml', '<sst %s>%s</sst>' % (NS, cadenas))
    return b.getvalue()


def celda(ref, texto):
    return '<c r="%s" t="inlineStr"><is><t>%s</t></is></c>' % (ref, texto)


def paquete(plantillas, assets=(), vacias=0):
    import json
    b = io.BytesIO()
    with zipfile.ZipFile(b, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("plantillas.json", json.dumps({"esquema": 1, "plantillas": plantillas}))
        for nombre, datos in assets:
            z.writestr("assets/" + nombre, datos)
        for i in range(vacias):
            z.writestr("assets/%d" % i, b"")
    return b.getvalue()


PNG = bytes.fromhex("89504e470d0a1a0a0000000d4948445200000001000000010806000000"
                    "1f15c4890000000d49444154789c63f8cf00000301010018dd8db00000000049454e44ae426082")


def main():
    dir = sys.argv[1]
    escritos = {}
    encabezado = '<row r="1">%s%s</row>' % (celda("A1", "RFC"), celda("B1", "Nombre"))
    fila = '<row r="2">%s%s</row>' % (celda("A2", "ORL0505057K2"), celda("B2", "ORLESA &amp; Hijos"))
    escritos["xlsx"] = {
        "normal.xlsx": libro(encabezado + fila),
        "compartidas.xlsx": libro(encabezado + '<row r="2"><c r="A2" t="s"><v>0</v></c>'
                                  '<c r="B2" s="1"><v>45123.5</v></c></row>', '<si><t>ORL0505057K2</t></si>'),
        "disperso.xlsx": libro("".join('<row r="%d">%s</row>' % (i, celda("XFC%d" % i, "x"))
                                       for i in range(1, 20001))),
        "eco.xlsx": libro("".join('<row r="%d"><c r="A%d" t="s"><v>0</v></c></row>' % (i, i)
                                  for i in range(1, 121)), '<si><t>%s</t></si>' % ("A" * 1000000)),
    }
    escritos["paquete"] = {
        "normal.tvpl": paquete([{"nombre": "Mensual", "asunto": "Documentos de {{ periodo }}",
                                 "cuerpo_html": '<p>{{ razon_social }}</p><img src="tvpl:logo.png">',
                                 "docs_requeridos": ["CSF"], "incluir_firma": True}], [("logo.png", PNG)]),
        "bomba.tvpl": paquete([{"nombre": "Bomba",
                                "cuerpo_html": "{%set a=[a,a]%}" * 28 + "{%if a==a%}x{%endif%}"}]),
        "muchas.tvpl": paquete([{"nombre": "x", "cuerpo_html": "y"}], vacias=10001),
    }
    escritos["delimitado"] = {
        "unicode.txt": "RFC\tNombre\r\nORL0505057K2\tÑandú SA\r\n".encode("utf-16"),
        "cp1252.csv": "RFC;Nombre\nORL0505057K2;Peña “SA”\n".encode("cp1252"),
    }
    for objetivo, archivos in escritos.items():
        carpeta = os.path.join(dir, "fuzz_" + objetivo)
        os.makedirs(carpeta, exist_ok=True)
        for nombre, datos in archivos.items():
            with open(os.path.join(carpeta, nombre), "wb") as f:
                f.write(datos)
    lectores = os.path.join(dir, "fuzz_lectores")
    os.makedirs(lectores, exist_ok=True)
    reales = os.path.join(os.path.dirname(__file__), "..", "..", "..", "shared", "fixtures", "real")
    if shutil.which("pdftotext") and os.path.isdir(reales):
        for pdf in sorted(os.listdir(reales)):
            if pdf.endswith(".pdf"):
                destino = os.path.join(lectores, pdf[:-4] + ".txt")
                subprocess.run(["pdftotext", "-layout", os.path.join(reales, pdf), destino],
                               check=False, stderr=subprocess.DEVNULL)


if __name__ == "__main__":
    main()
