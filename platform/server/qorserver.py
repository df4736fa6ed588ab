#!/usr/bin/env python3
"""Stand-in for the central server in the agent's tests: answers scripted exchanges on loopback,
serves signed files, records every request and ends by itself after a time limit.

  qorserver.py --case CASE.json [--port N] [--ready FILE] [--record DIR] [--time-limit S]
               [--sign-key KEY.pem] [--parent-pid PID] [--no-ipv6]
               [--cert CERT.pem --key KEY.pem [--tls-port N]
                [--client-ca CA.pem [--client-auth-port N]]]

Port 0 (the default) takes a free port; the ready file then names the ports ("port=N",
"tls_port=N", "client_auth_port=N"), written once every listener accepts. The case format is
described in README.md beside this file.
"""

import sys
sys.dont_write_bytecode = True  # keep the source tree free of caches

import argparse
import os
import signal
import socket
import ssl
import subprocess
import threading
import time

from standin_case import Case, CaseError, file_bytes, reply_bytes
from standin_http import RequestError, Request, check, decoded_lines, parse_body, parse_head
from standin_http import read_body, read_head
from standin_record import Recorder

LOOPBACK_V4 = "127.0.0.1"
LOOPBACK_V6 = "::1"
BACKLOG = 1024  # room for a few hundred agents connecting at once
SIGNATURE_SIZE = 64


def log(text):
    sys.stderr.write("qorserver: %s\n" % text)
    sys.stderr.flush()


class Listener:
    """Listening sockets of one port on the loopback addresses. `wrap` turns an accepted socket
    into the one the exchange runs over (plain: itself; a TLS listener puts a session on it)."""

    def __init__(self, kind, port, ipv6, wrap=None):
        self.kind = kind
        self.wrap = wrap or (lambda conn: (conn, {}))
        self.sockets = self._bind(port, ipv6)
        self.port = self.sockets[0].getsockname()[1]

    @staticmethod
    def _bind(port, ipv6):
        for _ in range(50):  # a port taken on one family only: try another free one
            v4 = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            v4.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            v4.bind((LOOPBACK_V4, port))
            socks = [v4]
            if ipv6:
                v6 = socket.socket(socket.AF_INET6, socket.SOCK_STREAM)
                v6.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
                v6.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
                try:
                    v6.bind((LOOPBACK_V6, v4.getsockname()[1]))
                    socks.append(v6)
                except OSError:
                    v6.close()
                    v4.close()
                    if port:
                        raise
                    continue
            for s in socks:
                s.listen(BACKLOG)
            return socks
        raise OSError("no port free on both loopback addresses")


def tls_wrap(args, client_auth):
    """The wrap of a TLS listener: the handshake, and what the peer's certificate says. With
    client authentication a certificate signed by the client CA is asked for (a peer without
    one is still served, so the exchange can answer that it lacks one)."""
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    if client_auth:
        context.verify_mode = ssl.CERT_OPTIONAL
        context.load_verify_locations(args.client_ca)

    def wrap(conn):
        tls = context.wrap_socket(conn, server_side=True)
        peer = {"tls": tls.version() or "?"}
        if client_auth:
            cert = tls.getpeercert()
            peer["client_cert"] = "yes" if cert else "no"
            for rdn in (cert or {}).get("subject", ()):
                for key, value in rdn:
                    if key == "organizationName":
                        peer["client_o"] = value
                    elif key == "commonName":
                        peer["client_cn"] = value
        return tls, peer
    return wrap


def client_auth_verdict(request, decoded):
    """On the client-authentication port: the server's answer to a certificate that is missing or
    names another organisation or agent than the request (None when it matches)."""
    if "client_cert" not in request.peer:
        return None
    if request.peer["client_cert"] != "yes":
        return "0,-601,0:no client certificate"
    fields = dict(line.split("=", 1) for line in decoded if "=" in line)
    if fields.get("customer") != request.peer.get("client_o"):
        return "0,-602,0:certificate organization mismatch"
    if fields.get("agentId") != request.peer.get("client_cn"):
        return "0,-603,0:certificate agent id mismatch"
    return None


class Server:
    def __init__(self, args, case):
        self.args = args
        self.case = case
        self.recorder = Recorder(args.record)
        self.sign_key = args.sign_key or case.sign_key
        self._signatures = {}
        self._sign_lock = threading.Lock()
        ipv6 = not args.no_ipv6
        self.listeners = [Listener("plain", args.port, ipv6)]
        if args.cert:
            self.listeners.append(Listener("tls", args.tls_port, ipv6, tls_wrap(args, False)))
            if args.client_ca:
                self.listeners.append(Listener("client_auth", args.client_auth_port, ipv6,
                                               tls_wrap(args, True)))
        self.ports = {"host": LOOPBACK_V4}
        for listener in self.listeners:
            self.ports[{"plain": "port", "tls": "tls_port",
                        "client_auth": "client_port"}[listener.kind]] = listener.port

    # Files ---------------------------------------------------------------------------------
    def signature(self, target, data):
        with self._sign_lock:
            if target not in self._signatures:
                if not self.sign_key:
                    return None
                done = subprocess.run(["openssl", "dgst", "-sha1", "-sign", self.sign_key],
                                      input=data, capture_output=True, check=False)
                if done.returncode != 0:
                    log("signing %s failed: %s" % (target, done.stderr.decode(errors="replace")))
                    return None
                self._signatures[target] = done.stdout
            return self._signatures[target]

    def file_reply(self, target):
        """Body of a GET for a case file or its ".sign2" signature; None when there is none."""
        files = self.case.files
        if target in files:
            return file_bytes(files[target])
        base = target[:-len(".sign2")]
        if not target.endswith(".sign2") or base not in files:
            return None
        kind = files[base].get("sign2", "valid")
        if kind == "none":
            return None
        sig = self.signature(base, file_bytes(files[base]))
        if sig is None:
            return None
        if kind == "corrupt":
            return bytes([sig[0] ^ 0x55]) + sig[1:]
        if kind == "short":
            return sig[:SIGNATURE_SIZE - 1]
        if kind == "long":
            return sig + b"\0"
        return sig

    # One connection ------------------------------------------------------------------------
    def serve(self, conn, listener):
        conn.settimeout(self.args.io_timeout)
        request = Request()
        exchange, reply, data = None, {}, None
        try:
            conn, request.peer = listener.wrap(conn)
            raw_head, rest = read_head(conn)
            parse_head(request, raw_head)
            exchange = self.case.take(request, self.ports)
            reply = exchange.reply if exchange else {}
            length = request.header("Content-Length")
            if length is not None and not length.isdigit():
                request.problems.append("Content-Length %r" % length)
                length = None
            body = bytes(rest) if length is None else read_body(
                conn, rest, int(length), reply.get("read_slowly"))
            request.complete = True
            parse_body(request, body)
        except (RequestError, OSError) as e:
            request.problems.append(str(e))
        decoded = decoded_lines(request)
        verdict = check(exchange.expect, request, decoded, self.ports) if exchange else list(
            request.problems)
        refusal = client_auth_verdict(request, decoded) if request.method == "POST" else None
        if refusal is not None:
            reply = dict(reply, control=refusal)
            for key in ("body", "body_base64", "body_file", "file", "garbage"):
                reply.pop(key, None)
        if request.complete:
            data, why = self.answer(request, exchange, reply)
            if why:
                verdict.append(why)
        self.recorder.record(self.recorder.number(), request, decoded, verdict,
                             exchange.name if exchange else "-", self.case)
        if data is not None:
            self.send(conn, data, reply)
        try:
            conn.close()
        except OSError:
            pass

    def answer(self, request, exchange, reply):
        """The reply bytes, and why the request was not expected (None when it was)."""
        if exchange is not None:
            served = reply.get("file")
            body = self.file_reply(served) if served else None
            if served and body is None:
                return reply_bytes({"status": 404}, self.ports, b""), "no file %s" % served
            return reply_bytes(reply, self.ports, body), None
        if request.method == "GET":
            body = self.file_reply(request.target)
            if body is not None:
                return reply_bytes({"headers": [["Content-Type", "application/octet-stream"]]},
                                   self.ports, body), None
            missing = request.target.endswith(".sign2") and request.target[:-6] in self.case.files
            return reply_bytes({"status": 404}, self.ports, b""), (
                None if missing else "no file %s" % request.target)
        return reply_bytes({"status": 500}, self.ports, b""), "no exchange for this request"

    def send(self, conn, data, reply):
        try:
            time.sleep(float(reply.get("delay_ms", 0)) / 1000.0)
            if reply.get("hold"):
                self.hold(conn)
                return
            if "close_after" in reply:
                data = data[:int(reply["close_after"])]
            trickle = reply.get("trickle")
            if trickle:
                step = int(trickle.get("bytes", 1))
                pause = float(trickle.get("interval_ms", 1)) / 1000.0
                for i in range(0, len(data), step):
                    conn.sendall(data[i:i + step])
                    time.sleep(pause)
            else:
                conn.sendall(data)
            if reply.get("hold_after"):
                self.hold(conn)
            else:
                conn.shutdown(socket.SHUT_WR)
        except OSError:
            pass

    def hold(self, conn):
        """Sends nothing more; waits until the peer goes away or the time limit ends us."""
        conn.settimeout(0.2)
        while True:
            try:
                if not conn.recv(4096):
                    return
            except socket.timeout:
                continue
            except OSError:
                return

    # Listening -----------------------------------------------------------------------------
    def start(self):
        for listener in self.listeners:
            for s in listener.sockets:
                threading.Thread(target=self.accept_loop, args=(s, listener), daemon=True).start()
        if self.args.ready:
            tmp = self.args.ready + ".tmp"
            with open(tmp, "w") as f:
                for listener in self.listeners:
                    key = "port" if listener.kind == "plain" else listener.kind + "_port"
                    f.write("%s=%d\n" % (key, listener.port))
            os.rename(tmp, self.args.ready)

    def accept_loop(self, sock, listener):
        while True:
            try:
                conn, _ = sock.accept()
            except OSError:
                return
            threading.Thread(target=self.serve, args=(conn, listener), daemon=True).start()

    def finish(self):
        if self.args.record:
            unused = self.case.unused()
            with open(os.path.join(self.args.record, "unused"), "w") as f:
                f.write("".join(name + "\n" for name in unused))


def main():
    p = argparse.ArgumentParser(description="stand-in for the central server in tests")
    p.add_argument("--case", required=True)
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--ready")
    p.add_argument("--record")
    p.add_argument("--time-limit", type=float, default=60.0)
    p.add_argument("--io-timeout", type=float, default=30.0)
    p.add_argument("--sign-key")
    p.add_argument("--parent-pid", type=int)
    p.add_argument("--no-ipv6", action="store_true")
    p.add_argument("--cert", help="server certificate (PEM) of the TLS ports")
    p.add_argument("--key", help="its private key (PEM)")
    p.add_argument("--tls-port", type=int, default=0)
    p.add_argument("--client-ca", help="CA (PEM) of the client certificates")
    p.add_argument("--client-auth-port", type=int, default=0)
    args = p.parse_args()
    try:
        server = Server(args, Case.load(args.case))
    except (CaseError, OSError, ValueError, ssl.SSLError) as e:
        log(str(e))
        return 2
    done = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: done.set())
    signal.signal(signal.SIGINT, lambda *_: done.set())
    server.start()
    deadline = time.monotonic() + args.time_limit
    while not done.wait(0.1):
        if time.monotonic() > deadline:
            log("time limit of %g s reached" % args.time_limit)
            server.finish()
            os._exit(3)
        if args.parent_pid and os.getppid() != args.parent_pid:
            break
    server.finish()
    os._exit(0)  # connection threads may be blocked in a socket call


if __name__ == "__main__":
    sys.exit(main())
