#!/usr/bin/python3
"""Reads a saved .eml with Python's email package (policy.default) and prints
what the tests check, as JSON: defects of every part, the MIME tree, the
decoded headers in order, the parts with their file names and payloads."""
import email
import hashlib
import json
import sys
from email import policy


def arbol(parte):
    if parte.is_multipart():
        hijos = ",".join(arbol(p) for p in parte.iter_parts())
        return f"{parte.get_content_type()}({hijos})"
    return parte.get_content_type()


def main():
    with open(sys.argv[1], "rb") as f:
        crudo = f.read()
    msg = email.message_from_bytes(crudo, policy=policy.default)
    defectos = []
    partes = []
    for parte in msg.walk():
        defectos.extend(f"{parte.get_content_type()}: {type(d).__name__}" for d in parte.defects)
        for nombre in parte.keys():
            valor = parte[nombre]
            defectos.extend(f"{nombre}: {type(d).__name__}" for d in getattr(valor, "defects", ()))
        if parte.is_multipart():
            continue
        contenido = parte.get_payload(decode=True) or b""
        datos = {
            "tipo": parte.get_content_type(),
            "charset": parte.get_content_charset(),
            "disposicion": parte.get_content_disposition(),
            "nombre": parte.get_filename(),
            "content_id": parte["Content-ID"],
            "codificacion": parte["Content-Transfer-Encoding"],
            "tamano": len(contenido),
            "sha256": hashlib.sha256(contenido).hexdigest(),
        }
        if parte.get_content_maintype() == "text":
            datos["texto"] = parte.get_content()
        partes.append(datos)
    lineas = crudo.split(b"\r\n")
    salida = {
        "defectos": defectos,
        "arbol": arbol(msg),
        "encabezados": list(msg.keys()),
        "subject": msg["Subject"],
        "from": msg["From"],
        "from_nombre": msg["From"].addresses[0].display_name if msg["From"] else None,
        "from_direccion": msg["From"].addresses[0].addr_spec if msg["From"] else None,
        "to": msg["To"],
        "cc": msg["Cc"],
        "reply_to": msg["Reply-To"],
        "date": msg["Date"],
        "message_id": msg["Message-ID"],
        "mime_version": msg["MIME-Version"],
        "bcc": msg["Bcc"],
        "partes": partes,
        "solo_crlf": b"\n" not in crudo.replace(b"\r\n", b""),
        "linea_mas_larga": max(len(x) for x in lineas),
        "ascii": all(b < 128 for b in crudo),
    }
    json.dump(salida, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
