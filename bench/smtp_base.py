#!/usr/bin/python3
"""Baseline for bench_smtp: Python's smtplib sends already built messages
(one .eml per file in a folder, in name order) over one STARTTLS session with
login, to the same server. Prints {"segundos": s, "mensajes": n} as JSON."""
import argparse
import json
import os
import smtplib
import ssl
import time


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--host", required=True)
    p.add_argument("--puerto", type=int, required=True)
    p.add_argument("--ca", required=True)
    p.add_argument("--usuario", required=True)
    p.add_argument("--password", required=True)
    p.add_argument("--remitente", required=True)
    p.add_argument("--destinatario", required=True)
    p.add_argument("--carpeta", required=True)
    a = p.parse_args()
    nombres = sorted(n for n in os.listdir(a.carpeta) if n.endswith(".eml"))
    mensajes = []
    for n in nombres:
        with open(os.path.join(a.carpeta, n), "rb") as f:
            mensajes.append(f.read())
    contexto = ssl.create_default_context(cafile=a.ca)
    inicio = time.perf_counter()
    s = smtplib.SMTP(a.host, a.puerto, timeout=30)
    s.starttls(context=contexto)
    s.login(a.usuario, a.password)
    for m in mensajes:
        s.sendmail(a.remitente, [a.destinatario], m)
    s.quit()
    segundos = time.perf_counter() - inicio
    print(json.dumps({"segundos": segundos, "mensajes": len(mensajes)}))


if __name__ == "__main__":
    main()
