"""Test CA and a server certificate for localhost/127.0.0.1, made with
openssl in a work folder, and the wait for the end of the test; shared by the
local TLS peers of the tests."""
import os
import shutil
import stat
import subprocess
import sys
import time


def esperar_al_padre(carpeta):
    """Returns when the parent closes our standard input; started without a
    pipe there (a Windows test under Wine hands us /dev/null), when our work
    folder `carpeta` is removed."""
    modo = os.fstat(0).st_mode
    if stat.S_ISFIFO(modo) or stat.S_ISSOCK(modo):
        while sys.stdin.buffer.read(1024):
            pass
    else:
        while os.path.isdir(carpeta):
            time.sleep(0.2)


def hacer_certificados(carpeta, autoridad=""):
    """The CA and a server certificate for localhost in `carpeta`. With
    `autoridad` (a folder), the CA kept there is reused, made there the first
    time: a Windows test under Wine trusts one CA for the whole run."""
    srv_key = os.path.join(carpeta, "servidor.key")
    srv_csr = os.path.join(carpeta, "servidor.csr")
    srv_crt = os.path.join(carpeta, "servidor.crt")
    ext = os.path.join(carpeta, "servidor.ext")

    def run(*cmd):
        subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def hacer_ca(destino):
        run("openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
            "-nodes", "-keyout", os.path.join(destino, "ca.key"), "-out", os.path.join(destino, "ca.crt"),
            "-days", "2", "-subj", "/CN=CA de pruebas Tessivo",
            "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign")

    if autoridad:
        if not os.path.exists(os.path.join(autoridad, "ca.crt")):
            nueva = autoridad + ".%d.tmp" % os.getpid()
            os.makedirs(nueva, exist_ok=True)
            hacer_ca(nueva)
            try:
                os.rename(nueva, autoridad)
            except OSError:  # another peer made it first
                shutil.rmtree(nueva, ignore_errors=True)
        ca_key = os.path.join(autoridad, "ca.key")
        ca_crt = os.path.join(autoridad, "ca.crt")
    else:
        hacer_ca(carpeta)
        ca_key = os.path.join(carpeta, "ca.key")
        ca_crt = os.path.join(carpeta, "ca.crt")
    run("openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
        "-keyout", srv_key, "-out", srv_csr, "-subj", "/CN=localhost")
    with open(ext, "w") as f:
        f.write("subjectAltName=DNS:localhost,IP:127.0.0.1\n"
                "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
    run("openssl", "x509", "-req", "-in", srv_csr, "-CA", ca_crt, "-CAkey", ca_key,
        "-CAcreateserial", "-CAserial", os.path.join(carpeta, "ca.srl"), "-out", srv_crt, "-days", "2",
        "-extfile", ext)
    return ca_crt, srv_crt, srv_key
