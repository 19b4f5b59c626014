"""Test CA and a server certificate for localhost/127.0.0.1, made with
openssl in a work folder; shared by the local TLS peers of the tests."""
import os
import subprocess


def hacer_certificados(carpeta):
    ca_key = os.path.join(carpeta, "ca.key")
    ca_crt = os.path.join(carpeta, "ca.crt")
    srv_key = os.path.join(carpeta, "servidor.key")
    srv_csr = os.path.join(carpeta, "servidor.csr")
    srv_crt = os.path.join(carpeta, "servidor.crt")
    ext = os.path.join(carpeta, "servidor.ext")

    def run(*cmd):
        subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    run("openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
        "-nodes", "-keyout", ca_key, "-out", ca_crt, "-days", "2", "-subj", "/CN=CA de pruebas Tessivo",
        "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    run("openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
        "-keyout", srv_key, "-out", srv_csr, "-subj", "/CN=localhost")
    with open(ext, "w") as f:
        f.write("subjectAltName=DNS:localhost,IP:127.0.0.1\n"
                "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
    run("openssl", "x509", "-req", "-in", srv_csr, "-CA", ca_crt, "-CAkey", ca_key,
        "-CAcreateserial", "-out", srv_crt, "-days", "2", "-extfile", ext)
    return ca_crt, srv_crt, srv_key
