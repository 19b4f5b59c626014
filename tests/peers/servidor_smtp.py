#!/usr/bin/python3
"""Local SMTP server for the mail tests (aiosmtpd).

Listens on free loopback ports:
  starttls  plain, offers STARTTLS; AUTH only after TLS
  llano     plain, no STARTTLS and no AUTH
  llano_auth plain, no STARTTLS, AUTH offered in the clear
  sin_fin   greets with a reply line that never ends
  sin_fin_lineas  greets with a reply whose continuation lines never end
  ssl       implicit TLS from the first byte, AUTH offered
  mudo      accepts connections and never greets (time-outs)

With XOAUTH2 among --mecanismos, AUTH XOAUTH2 accepts only the access tokens
listed in the --tokens file of the OAuth2 peer (servidor_oauth.py), for their
own account and before they expire; a refused token gets the 334 error
challenge, and after the client's empty answer a 535.
  ssl465    implicit TLS on port 465 of a random 127.x.y.z address, only when
            the process may bind privileged ports (null otherwise)

A test CA and a server certificate for localhost/127.0.0.1 are made with
openssl in the work folder. When everything listens, "listo.json" appears in
the work folder (written atomically) with the ports and the CA path.

Every accepted message is saved as mensajes/NNNN.eml (bytes as received,
dot-stuffing undone) plus mensajes/NNNN.json (envelope, login, TLS). Events
(connections, TLS connections accepted before their handshake, AUTH results,
refused RCPT and DATA, RSET, QUIT) go to eventos.jsonl with a wall-clock time
stamp so that tests can check sessions and waits.
"""
import argparse
import asyncio
import base64
import hmac
import json
import os
import random
import socket
import ssl
import stat
import sys
import threading
import time
import warnings

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

from certificados import hacer_certificados


def parse_args():
    p = argparse.ArgumentParser()
    p.add_argument("--dir", required=True)
    p.add_argument("--autoridad", default="", help="folder of a CA to reuse (made there the first time)")
    p.add_argument("--usuario", default="usuario@orlesa.mx")
    p.add_argument("--password", default="secreto")
    p.add_argument("--mecanismos", default="CRAM-MD5,PLAIN,LOGIN",
                   help="AUTH mechanisms to advertise, comma separated (may be empty)")
    p.add_argument("--rechazar-rcpt", action="append", default=[],
                   help="recipient answered with 550 (repeatable)")
    p.add_argument("--rcpt-respuesta", action="append", default=[],
                   help="ADDRESS=REPLY: the reply to RCPT for that recipient, '*' for every one (repeatable)")
    p.add_argument("--rcpt-veces", type=int, default=-1,
                   help="give the --rcpt-respuesta replies only the first N times (-1: always)")
    p.add_argument("--rechazar-mail", action="store_true", help="answer MAIL FROM with 550")
    p.add_argument("--data-421", type=int, default=0,
                   help="answer the first N DATA commands with 421 (-1: always)")
    p.add_argument("--data-respuesta", default="421 4.3.2 Servicio no disponible, intente mas tarde",
                   help="the reply of those first N DATA commands")
    p.add_argument("--noop-falla", action="store_true", help="answer NOOP with 451")
    p.add_argument("--tokens", default="",
                   help="tokens.json of the OAuth2 peer: the access tokens XOAUTH2 accepts")
    p.add_argument("--auth-respuesta", action="append", default=[],
                   help="MECANISMO=REPLY: that mechanism always fails with this reply, "
                        "whatever the credentials (repeatable)")
    return p.parse_args()


ARGS = None
LOCK = threading.Lock()
ESTADO = {"mensajes": 0, "data_421": 0, "conexion": 0, "rcpt": 0}


def evento(nombre, **datos):
    datos.update({"evento": nombre, "t": time.time()})
    with LOCK:
        with open(os.path.join(ARGS.dir, "eventos.jsonl"), "a", encoding="utf-8") as f:
            f.write(json.dumps(datos) + "\n")


def respuesta_rcpt(direccion):
    """The reply forced on RCPT for this address by --rcpt-respuesta, or None
    (also once the first --rcpt-veces forced replies have been given)."""
    for r in ARGS.rcpt_respuesta:
        destino, _, texto = r.partition("=")
        if destino not in ("*", direccion):
            continue
        with LOCK:
            if 0 <= ARGS.rcpt_veces <= ESTADO["rcpt"]:
                return None
            ESTADO["rcpt"] += 1
        return texto
    return None


def respuesta_forzada(mecanismo):
    """The reply forced on this mechanism by --auth-respuesta, or None."""
    for r in ARGS.auth_respuesta:
        nombre, _, texto = r.partition("=")
        if nombre == mecanismo:
            return texto
    return None


def fallo_forzado(mecanismo):
    texto = respuesta_forzada(mecanismo)
    if texto is None:
        return None
    evento("auth", mecanismo=mecanismo, exito=False, respuesta=texto)
    return AuthResult(success=False, handled=False, message=texto)


def autenticador(server, session, envelope, mechanism, auth_data):
    forzado = fallo_forzado(mechanism)
    if forzado is not None:
        return forzado
    ok = (isinstance(auth_data, LoginPassword)
          and auth_data.login.decode("utf-8", "replace") == ARGS.usuario
          and auth_data.password.decode("utf-8", "replace") == ARGS.password)
    evento("auth", mecanismo=mechanism, exito=ok)
    # handled=False lets aiosmtpd answer 535 itself on failure.
    return AuthResult(success=ok, handled=False, auth_data=auth_data if ok else None)


class Servidor(SMTP):
    """aiosmtpd session with CRAM-MD5 and connection events."""

    def connection_made(self, transport):
        nueva = self.transport is None
        super().connection_made(transport)
        if nueva:
            evento("conexion", puerto=transport.get_extra_info("sockname")[1])

    async def smtp_QUIT(self, arg):
        evento("quit")
        await super().smtp_QUIT(arg)

    async def smtp_RSET(self, arg):
        evento("rset")
        await super().smtp_RSET(arg)

    async def smtp_NOOP(self, arg):
        if ARGS.noop_falla:
            evento("noop_falla")
            await self.push("451 4.3.0 Error local en el servidor")
            return
        await super().smtp_NOOP(arg)

    async def auth_CRAM__MD5(self, _, args):
        reto = f"<{random.randrange(10**9)}.{int(time.time())}@localhost>".encode()
        respuesta = await self.challenge_auth(reto)
        if not isinstance(respuesta, bytes):
            return AuthResult(success=False)
        try:
            login, digest = respuesta.split(b" ", 1)
        except ValueError:
            return AuthResult(success=False, handled=False)
        forzado = fallo_forzado("CRAM-MD5")
        if forzado is not None:
            return forzado
        esperado = hmac.new(ARGS.password.encode(), reto, "md5").hexdigest().encode()
        ok = login.decode("utf-8", "replace") == ARGS.usuario and hmac.compare_digest(digest, esperado)
        evento("auth", mecanismo="CRAM-MD5", exito=ok)
        return AuthResult(success=ok, handled=False, auth_data=LoginPassword(login, b"") if ok else None)


def token_valido(usuario, token):
    """How the OAuth2 peer issued the token ("codigo" or "refresh"), or None
    when it did not, it belongs to another account or it has expired."""
    try:
        with open(ARGS.tokens, encoding="utf-8") as f:
            acceso = json.load(f).get("acceso", {})
    except (OSError, ValueError):
        return None
    t = acceso.get(token)
    if t is None or t.get("usuario") != usuario or t.get("caduca", 0) <= time.time():
        return None
    return t.get("origen")


class ConXoauth2(Servidor):
    """The session with SASL XOAUTH2 (only when it is advertised)."""

    async def auth_XOAUTH2(self, _, args):
        if len(args) > 1:
            try:
                inicial = base64.b64decode(args[1], validate=True)
            except ValueError:
                return AuthResult(success=False, handled=False)
        else:
            inicial = await self.challenge_auth(b"")
            if not isinstance(inicial, bytes):
                return AuthResult(success=False)
        usuario, token = "", ""
        for parte in inicial.split(b"\x01"):
            if parte.startswith(b"user="):
                usuario = parte[5:].decode("utf-8", "replace")
            elif parte.startswith(b"auth=Bearer "):
                token = parte[12:].decode("utf-8", "replace")
        origen = token_valido(usuario, token)
        if origen is not None:
            evento("auth", mecanismo="XOAUTH2", exito=True, usuario=usuario, origen=origen, token=token)
            return AuthResult(success=True, handled=False, auth_data=LoginPassword(usuario.encode(), b""))
        # As the providers do: the reasons in a 334, then 535 after the client's empty line.
        razon = json.dumps({"status": "401", "schemes": "bearer", "scope": "https://mail.google.com/"})
        respuesta = await self.challenge_auth(razon.encode())
        evento("auth", mecanismo="XOAUTH2", exito=False, usuario=usuario, token=token,
               respuesta_vacia=respuesta == b"")
        return AuthResult(success=False, handled=False)


class Manejador:
    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        if ARGS.rechazar_mail:
            evento("mail_rechazado", direccion=address)
            return "550 5.7.1 Remitente no autorizado"
        envelope.mail_from = address
        envelope.mail_options.extend(mail_options)
        return "250 OK"

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        forzada = respuesta_rcpt(address)
        if forzada is not None:
            evento("rcpt_rechazado", direccion=address, respuesta=forzada)
            return forzada
        if address in ARGS.rechazar_rcpt:
            evento("rcpt_rechazado", direccion=address)
            return "550 5.1.1 Buzon inexistente"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        with LOCK:
            limite = ARGS.data_421
            rechazar = limite < 0 or ESTADO["data_421"] < limite
            if rechazar:
                ESTADO["data_421"] += 1
        if rechazar:
            evento("data_421", respuesta=ARGS.data_respuesta)
            return ARGS.data_respuesta
        with LOCK:
            ESTADO["mensajes"] += 1
            n = ESTADO["mensajes"]
        base = os.path.join(ARGS.dir, "mensajes", f"{n:04d}")
        datos = envelope.original_content or envelope.content
        with open(base + ".eml.tmp", "wb") as f:
            f.write(datos)
        login = None
        if session.authenticated and session.auth_data is not None:
            login = session.auth_data.login.decode("utf-8", "replace")
        sobre = {"remitente": envelope.mail_from, "destinatarios": envelope.rcpt_tos,
                 "usuario": login,
                 "tls": server.transport.get_extra_info("ssl_object") is not None}
        with open(base + ".json", "w", encoding="utf-8") as f:
            json.dump(sobre, f, ensure_ascii=False)
        os.replace(base + ".eml.tmp", base + ".eml")
        evento("mensaje", numero=n)
        return "250 2.0.0 Mensaje aceptado"


class Mudo(asyncio.Protocol):
    """Accepts and says nothing."""

    def connection_made(self, transport):
        self.transport = transport
        evento("conexion_muda")


def interminable(inicio, trozo):
    """A stream handler that sends `inicio`, then `trozo` until the client leaves."""
    async def atender(lector, escritor):
        evento("conexion_interminable")
        enviados = 0
        try:
            escritor.write(inicio)
            while True:
                escritor.write(trozo)
                enviados += len(trozo)
                await escritor.drain()
        except (ConnectionError, OSError):
            pass
        finally:
            evento("fin_interminable", bytes=enviados)
            escritor.close()
    return atender


def socket_libre(host="127.0.0.1", puerto=0):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind((host, puerto))
    s.listen(64)
    s.setblocking(False)
    return s


async def principal():
    os.makedirs(os.path.join(ARGS.dir, "mensajes"), exist_ok=True)
    ca, crt, key = hacer_certificados(ARGS.dir, ARGS.autoridad)
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(crt, key)

    ofrecidos = [m for m in ARGS.mecanismos.split(",") if m]
    excluir = [m for m in ("CRAM-MD5", "PLAIN", "LOGIN", "XOAUTH2") if m not in ofrecidos]
    comun = dict(hostname="localhost", decode_data=False, authenticator=autenticador,
                 auth_exclude_mechanism=excluir)
    manejador = Manejador()
    loop = asyncio.get_running_loop()

    def fabrica_starttls():
        return ConXoauth2(manejador, tls_context=ctx, auth_require_tls=True, **comun)

    def fabrica_llano():
        return Servidor(manejador, hostname="localhost", decode_data=False)

    def fabrica_llano_auth():
        return ConXoauth2(manejador, auth_require_tls=False, **comun)

    def fabrica_ssl():
        # Called when the connection is accepted, before the handshake: a
        # handshake the client breaks off never reaches connection_made.
        evento("aceptada", modo="ssl")
        return ConXoauth2(manejador, auth_require_tls=False, **comun)

    sockets = {"starttls": socket_libre(), "llano": socket_libre(), "ssl": socket_libre(),
               "mudo": socket_libre(), "llano_auth": socket_libre(), "sin_fin": socket_libre(),
               "sin_fin_lineas": socket_libre()}
    servidores = [
        await loop.create_server(fabrica_starttls, sock=sockets["starttls"]),
        await loop.create_server(fabrica_llano, sock=sockets["llano"]),
        await loop.create_server(fabrica_ssl, sock=sockets["ssl"], ssl=ctx),
        await loop.create_server(Mudo, sock=sockets["mudo"]),
        await loop.create_server(fabrica_llano_auth, sock=sockets["llano_auth"]),
        await asyncio.start_server(interminable(b"220 ", b"x" * 65536), sock=sockets["sin_fin"]),
        await asyncio.start_server(interminable(b"", b"220-linea sin final\r\n" * 4096),
                                   sock=sockets["sin_fin_lineas"]),
    ]
    listo = {k: s.getsockname()[1] for k, s in sockets.items()}
    listo.update({"host": "127.0.0.1", "ca": ca, "ssl465": None, "host465": None})

    # Port 465 is privileged; a random loopback address keeps parallel servers apart.
    for _ in range(5):
        host465 = f"127.{random.randrange(1, 255)}.{random.randrange(1, 255)}.{random.randrange(1, 255)}"
        try:
            s465 = socket_libre(host465, 465)
        except OSError:
            continue
        servidores.append(await loop.create_server(fabrica_ssl, sock=s465, ssl=ctx))
        listo.update({"ssl465": 465, "host465": host465})
        break

    tmp = os.path.join(ARGS.dir, "listo.json.tmp")
    with open(tmp, "w", encoding="utf-8") as f:
        json.dump(listo, f)
    os.replace(tmp, os.path.join(ARGS.dir, "listo.json"))

    # Until the parent closes our standard input or kills us; started without
    # a pipe there (a Windows test under Wine hands us /dev/null), until our
    # work folder is removed.
    if entrada_es_tuberia():
        lector = asyncio.StreamReader()
        await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(lector), sys.stdin)
        while await lector.read(1024):
            pass
    else:
        while os.path.isdir(ARGS.dir):
            await asyncio.sleep(0.2)
    for s in servidores:
        s.close()


def entrada_es_tuberia():
    modo = os.fstat(0).st_mode
    return stat.S_ISFIFO(modo) or stat.S_ISSOCK(modo)


def main():
    global ARGS
    ARGS = parse_args()
    warnings.simplefilter("ignore")
    os.makedirs(ARGS.dir, exist_ok=True)
    try:
        asyncio.run(principal())
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
