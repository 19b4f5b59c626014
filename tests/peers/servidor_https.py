#!/usr/bin/python3
"""Local HTTPS server for the update tests (http.server wrapped in ssl).

Listens on free loopback ports:
  https  TLS with a server certificate of a test CA made with openssl
  http   plain, the same routes (the target of an insecure redirect)

What each path answers is read from rutas.json in the work folder on every
request, so a test can change it while the server runs. A route is an object:
  estado        HTTP status (200)
  cuerpo_b64    body, base64
  tipo          Content-Type ("application/octet-stream")
  sin_longitud  true: no Content-Length, the end of the body is the closing
                of the connection
  redirigir     address for a 302 answer
  mudo          true: read the request and never answer
  trozo, pausa_ms  send the body in pieces of `trozo` bytes with a pause
Unknown paths get 404. Every request is appended to peticiones.jsonl (path with
query, headers, scheme). When both ports listen, listo.json appears (written
atomically) with the ports and the CA path. The server stops when its standard
input closes.
"""
import argparse
import base64
import json
import os
import ssl
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from certificados import esperar_al_padre, hacer_certificados

ARGS = None
LOCK = threading.Lock()
FIN = threading.Event()


def rutas():
    try:
        with open(os.path.join(ARGS.dir, "rutas.json"), encoding="utf-8") as f:
            return json.load(f)
    except FileNotFoundError:
        return {}


def anotar(peticion):
    with LOCK:
        with open(os.path.join(ARGS.dir, "peticiones.jsonl"), "a", encoding="utf-8") as f:
            f.write(json.dumps(peticion) + "\n")


class Manejador(BaseHTTPRequestHandler):
    # HTTP/1.0: one request per connection, so a body without length ends
    # when the connection closes.
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def do_GET(self):
        esquema = "https" if isinstance(self.connection, ssl.SSLSocket) else "http"
        anotar({"ruta": self.path, "esquema": esquema, "cabeceras": dict(self.headers.items()),
                "t": time.time()})
        ruta = rutas().get(self.path.split("?", 1)[0])
        if ruta is None:
            self.send_error(404)
            return
        if ruta.get("mudo"):
            FIN.wait(120)
            return
        if ruta.get("redirigir"):
            self.send_response(302)
            self.send_header("Location", ruta["redirigir"])
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        cuerpo = base64.b64decode(ruta.get("cuerpo_b64", ""))
        self.send_response(ruta.get("estado", 200))
        self.send_header("Content-Type", ruta.get("tipo", "application/octet-stream"))
        if not ruta.get("sin_longitud"):
            self.send_header("Content-Length", str(len(cuerpo)))
        self.send_header("Connection", "close")
        self.end_headers()
        trozo = max(1, ruta.get("trozo", 65536))
        pausa = ruta.get("pausa_ms", 0) / 1000.0
        try:
            for i in range(0, len(cuerpo), trozo):
                self.wfile.write(cuerpo[i:i + trozo])
                self.wfile.flush()
                if pausa:
                    time.sleep(pausa)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass


class Servidor(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        pass  # clients that give up halfway are part of the tests


def main():
    global ARGS
    p = argparse.ArgumentParser()
    p.add_argument("--dir", required=True)
    p.add_argument("--autoridad", default="", help="folder of a CA to reuse (made there the first time)")
    ARGS = p.parse_args()
    os.makedirs(ARGS.dir, exist_ok=True)
    ca, crt, key = hacer_certificados(ARGS.dir, ARGS.autoridad)

    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(crt, key)
    seguro = Servidor(("127.0.0.1", 0), Manejador)
    # The handshake happens in each request's thread, not in the accepting one.
    seguro.socket = ctx.wrap_socket(seguro.socket, server_side=True, do_handshake_on_connect=False)
    llano = Servidor(("127.0.0.1", 0), Manejador)
    hilos = [threading.Thread(target=s.serve_forever, daemon=True) for s in (seguro, llano)]
    for h in hilos:
        h.start()

    listo = {"https": seguro.server_address[1], "http": llano.server_address[1], "ca": ca}
    tmp = os.path.join(ARGS.dir, "listo.json.tmp")
    with open(tmp, "w", encoding="utf-8") as f:
        json.dump(listo, f)
    os.replace(tmp, os.path.join(ARGS.dir, "listo.json"))

    esperar_al_padre(ARGS.dir)
    FIN.set()
    seguro.shutdown()
    llano.shutdown()


if __name__ == "__main__":
    main()
