#!/usr/bin/python3
"""Local OAuth2 authorization server for the sign-in tests (standard library,
HTTPS with a test CA made by openssl).

  GET  /authorize  checks response_type=code, the client id, a loopback
                   redirect address, a PKCE S256 challenge and a state, then
                   redirects at once to the redirect address with a code and
                   the state (a different state when control.json asks so)
  POST /token      authorization_code: checks the code, the client id, the
                   redirect address and the PKCE verifier; refresh_token:
                   checks the refresh token and the client id, and refuses
                   when control.json asks so. Issues an access token that
                   lives --vida-acceso seconds and a new refresh token. With
                   --client-secret, every token request must carry it.

Issued tokens go to tokens.json in the work folder (rewritten atomically,
read afresh before every change, so a test may edit it): the SMTP peer
accepts only the access tokens listed there and not yet expired.
control.json (read on every request): {"rechazar_refresh": bool,
"estado_falso": bool}. Every request is appended to peticiones.jsonl. When
the server listens, listo.json appears with the port, the CA and the path of
tokens.json. It stops when its standard input closes.
"""
import argparse
import base64
import hashlib
import json
import os
import secrets
import subprocess
import ssl
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlencode, urlsplit

from certificados import esperar_al_padre, hacer_certificados

ARGS = None
LOCK = threading.Lock()
CODIGOS = {}


def ruta(nombre):
    return os.path.join(ARGS.dir, nombre)


def control():
    try:
        with open(ruta("control.json"), encoding="utf-8") as f:
            return json.load(f)
    except (FileNotFoundError, ValueError):
        return {}


def escribir_control_de_peer(c):
    with open(ruta("control.json"), "w", encoding="utf-8") as f:
        json.dump(c, f)


def leer_tokens():
    try:
        with open(ruta("tokens.json"), encoding="utf-8") as f:
            return json.load(f)
    except (FileNotFoundError, ValueError):
        return {"acceso": {}, "refresh": {}}


def escribir_tokens(t):
    tmp = ruta("tokens.json.tmp")
    with open(tmp, "w", encoding="utf-8") as f:
        json.dump(t, f)
    os.replace(tmp, ruta("tokens.json"))


def anotar(peticion):
    peticion["t"] = time.time()
    with open(ruta("peticiones.jsonl"), "a", encoding="utf-8") as f:
        f.write(json.dumps(peticion) + "\n")


def emitir(usuario, client_id, origen, alcance):
    """New access and refresh tokens for the account; returns the token answer."""
    t = leer_tokens()
    acceso = "at-" + secrets.token_urlsafe(24)
    refresh = "rt-" + secrets.token_urlsafe(32)
    t["acceso"][acceso] = {"usuario": usuario, "caduca": time.time() + ARGS.vida_acceso, "origen": origen}
    t["refresh"][refresh] = {"usuario": usuario, "client_id": client_id, "alcance": alcance}
    escribir_tokens(t)
    return {"access_token": acceso, "token_type": "Bearer", "expires_in": ARGS.vida_acceso,
            "refresh_token": refresh, "scope": alcance}


class Manejador(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def responder(self, estado, cuerpo, tipo="application/json", cabeceras=()):
        datos = cuerpo if isinstance(cuerpo, bytes) else json.dumps(cuerpo).encode()
        self.send_response(estado)
        self.send_header("Content-Type", tipo)
        self.send_header("Content-Length", str(len(datos)))
        self.send_header("Cache-Control", "no-store")
        for k, v in cabeceras:
            self.send_header(k, v)
        self.end_headers()
        self.wfile.write(datos)

    def rechazar(self, registro, error, descripcion, estado=400):
        registro["resultado"] = descripcion
        anotar(registro)
        self.responder(estado, {"error": error, "error_description": descripcion})

    def do_GET(self):
        partes = urlsplit(self.path)
        q = {k: v[0] for k, v in parse_qs(partes.query).items()}
        registro = {"ruta": partes.path, "parametros": q}
        if partes.path != "/authorize":
            self.rechazar(registro, "not_found", "ruta desconocida", 404)
            return
        redirect = q.get("redirect_uri", "")
        problemas = []
        if q.get("response_type") != "code":
            problemas.append("response_type")
        if q.get("client_id") != ARGS.client_id:
            problemas.append("client_id")
        if not redirect.startswith("http://127.0.0.1:"):
            problemas.append("redirect_uri")
        if q.get("code_challenge_method") != "S256" or len(q.get("code_challenge", "")) < 43:
            problemas.append("pkce")
        if not q.get("state"):
            problemas.append("state")
        if problemas:
            self.rechazar(registro, "invalid_request", "faltan o sobran: " + ", ".join(problemas))
            return
        codigo = "c-" + secrets.token_urlsafe(16)
        with LOCK:
            CODIGOS[codigo] = {"client_id": q["client_id"], "redirect_uri": redirect,
                               "reto": q["code_challenge"],
                               # The account the browser is logged into, when not the one hinted.
                               "usuario": control().get("cuenta_firmada") or q.get("login_hint", ""),
                               "alcance": q.get("scope", "")}
        estado = q["state"]
        if control().get("estado_falso"):
            estado = "otro-" + estado
        registro["resultado"] = "redirigido"
        anotar(registro)
        destino = redirect + ("&" if "?" in redirect else "?") + urlencode({"code": codigo, "state": estado})
        self.responder(302, b"", "text/plain", [("Location", destino)])

    def do_POST(self):
        largo = int(self.headers.get("Content-Length") or 0)
        cuerpo = self.rfile.read(largo).decode("utf-8", "replace")
        f = {k: v[0] for k, v in parse_qs(cuerpo).items()}
        tipo = f.get("grant_type", "")
        registro = {"ruta": urlsplit(self.path).path, "grant_type": tipo}
        if registro["ruta"] != "/token":
            self.rechazar(registro, "not_found", "ruta desconocida", 404)
            return
        if ARGS.client_secret and f.get("client_secret") != ARGS.client_secret:
            self.rechazar(registro, "invalid_client", "client_secret ausente o incorrecto", 401)
            return
        with LOCK:
            if tipo == "authorization_code":
                c = CODIGOS.pop(f.get("code", ""), None)
                if c is None:
                    self.rechazar(registro, "invalid_grant", "codigo desconocido o ya usado")
                    return
                if f.get("client_id") != c["client_id"]:
                    self.rechazar(registro, "invalid_client", "client_id distinto")
                    return
                if f.get("redirect_uri") != c["redirect_uri"]:
                    self.rechazar(registro, "invalid_grant", "redirect_uri distinto")
                    return
                verificador = f.get("code_verifier", "").encode()
                reto = base64.urlsafe_b64encode(hashlib.sha256(verificador).digest()).rstrip(b"=").decode()
                if not verificador or reto != c["reto"]:
                    self.rechazar(registro, "invalid_grant", "code_verifier no corresponde")
                    return
                respuesta = emitir(c["usuario"], c["client_id"], "codigo", c["alcance"])
                # An id_token naming who signed in, as both providers give one.
                cuerpo_jwt = base64.urlsafe_b64encode(json.dumps(
                    {"email": c["usuario"], "preferred_username": c["usuario"]}).encode()).rstrip(b"=").decode()
                respuesta["id_token"] = "eyJhbGciOiJub25lIn0." + cuerpo_jwt + "."
            elif tipo == "refresh_token":
                t = leer_tokens()
                r = t["refresh"].get(f.get("refresh_token", ""))
                if control().get("rechazar_refresh"):
                    self.rechazar(registro, "invalid_grant", "AADSTS700082: la sesion fue revocada")
                    return
                otro = control().get("otro_proceso_renueva")
                if otro and r is not None and not r.get("usado"):
                    # Another process renewed this session a moment earlier
                    # and stored the new token where the program keeps it.
                    r["usado"] = True
                    escribir_tokens(t)
                    nuevo = emitir(r["usuario"], r["client_id"], "refresh", r["alcance"])["refresh_token"]
                    # Replaces the program's entry (store alone would add a second one).
                    subprocess.run(["secret-tool", "clear", "user", otro["cuenta"], "server", otro["servicio"]],
                                   check=True)
                    # With the schema's name, as QtKeychain writes it: without it the
                    # program's next write would add a second entry beside this one
                    # instead of replacing it, and a lookup could return either.
                    subprocess.run(["secret-tool", "store", "--label=Tessivo", "xdg:schema", "org.qt.keychain",
                                    "user", otro["cuenta"], "server", otro["servicio"], "type", "plaintext"],
                                   input=nuevo.encode(), check=True)
                    escribir_control_de_peer({k: v for k, v in control().items() if k != "otro_proceso_renueva"})
                    t = leer_tokens()
                if r is None or r.get("usado") or f.get("client_id") != r["client_id"]:
                    self.rechazar(registro, "invalid_grant", "refresh token desconocido o ya usado")
                    return
                # Rotated as Microsoft does: the old one stops working (it stays listed).
                r["usado"] = True
                escribir_tokens(t)
                respuesta = emitir(r["usuario"], r["client_id"], "refresh", r["alcance"])
            else:
                self.rechazar(registro, "unsupported_grant_type", tipo)
                return
        registro["resultado"] = "emitido"
        anotar(registro)
        self.responder(200, respuesta)


class Servidor(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        pass


def main():
    global ARGS
    p = argparse.ArgumentParser()
    p.add_argument("--dir", required=True)
    p.add_argument("--autoridad", default="", help="folder of a CA to reuse (made there the first time)")
    p.add_argument("--client-id", default="app-pruebas-tessivo")
    p.add_argument("--vida-acceso", type=int, default=3600)
    p.add_argument("--client-secret", default="",
                   help="when given, every token request must carry it (as Google asks)")
    ARGS = p.parse_args()
    os.makedirs(ARGS.dir, exist_ok=True)
    ca, crt, key = hacer_certificados(ARGS.dir, ARGS.autoridad)
    escribir_tokens({"acceso": {}, "refresh": {}})

    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(crt, key)
    servidor = Servidor(("127.0.0.1", 0), Manejador)
    servidor.socket = ctx.wrap_socket(servidor.socket, server_side=True, do_handshake_on_connect=False)
    threading.Thread(target=servidor.serve_forever, daemon=True).start()

    listo = {"https": servidor.server_address[1], "ca": ca, "tokens": ruta("tokens.json")}
    tmp = ruta("listo.json.tmp")
    with open(tmp, "w", encoding="utf-8") as f:
        json.dump(listo, f)
    os.replace(tmp, ruta("listo.json"))

    esperar_al_padre(ARGS.dir)
    servidor.shutdown()


if __name__ == "__main__":
    main()
