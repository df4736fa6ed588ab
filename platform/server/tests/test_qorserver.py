"""Tests of the central-server stand-in, through raw sockets and the openssl command."""

import json
import os
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "..", "qorserver.py")
B = "---------------------------7d732c1530bd4"


def setUpModule():
    # One temporary root for the whole run, removed at its end whatever the outcome: every
    # directory below and every temporary file of the children (openssl) is made inside it.
    global ROOT, OLD_TMPDIR
    ROOT = tempfile.mkdtemp(prefix="qorserver-test.")
    OLD_TMPDIR = os.environ.get("TMPDIR")
    os.environ["TMPDIR"] = ROOT
    tempfile.tempdir = ROOT


def tearDownModule():
    tempfile.tempdir = None
    if OLD_TMPDIR is None:
        os.environ.pop("TMPDIR", None)
    else:
        os.environ["TMPDIR"] = OLD_TMPDIR
    shutil.rmtree(ROOT, ignore_errors=True)


class StandIn:
    def __init__(self, case, time_limit=20, key=None, tls=None):
        self.dir = tempfile.mkdtemp(prefix="standin.")
        path = os.path.join(self.dir, "case.json")
        with open(path, "w") as f:
            json.dump(case, f)
        self.record = os.path.join(self.dir, "record")
        ready = os.path.join(self.dir, "ready")
        args = [sys.executable, SCRIPT, "--case", path, "--ready", ready, "--record", self.record,
                "--time-limit", str(time_limit)]
        if key:
            args += ["--sign-key", key]
        if tls:
            args += ["--cert", tls["cert"], "--key", tls["key"], "--client-ca", tls["ca"]]
        self.proc = subprocess.Popen(args, stderr=subprocess.PIPE)
        deadline = time.monotonic() + 10
        while not os.path.exists(ready):
            if self.proc.poll() is not None or time.monotonic() > deadline:
                self.stop()
                raise AssertionError("stand-in did not start: %s" % self.proc.stderr.read())
            time.sleep(0.01)
        with open(ready) as f:
            ports = dict(line.split("=") for line in f.read().split())
        self.port = int(ports["port"])
        self.tls_port = int(ports.get("tls_port", 0))
        self.client_port = int(ports.get("client_auth_port", 0))

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
        try:
            return self.proc.wait(5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            return self.proc.wait()
        finally:
            self.proc.stderr.close()

    def send(self, data, family=socket.AF_INET, host="127.0.0.1", shut=True):
        with socket.socket(family, socket.SOCK_STREAM) as s:
            s.settimeout(10)
            s.connect((host, self.port))
            s.sendall(data)
            if shut:
                s.shutdown(socket.SHUT_WR)
            return read_all(s)

    def rec(self, name):
        with open(os.path.join(self.record, name), "rb") as f:
            return f.read()

    def log(self):
        return self.rec("requests.log").decode().splitlines()


def read_all(s):
    out = b""
    while True:
        chunk = s.recv(65536)
        if not chunk:
            return out
        out += chunk


def post(body, service=None, extra=b"", ctype="text/plain"):
    head = "POST /srv HTTP/1.0\r\nHost: h\r\nContent-Type: %s\r\n" % ctype
    if service is not None:
        head += "Service: %d\r\n" % service
    return head.encode() + extra + b"Content-Length: %d\r\n\r\n" % len(body) + body


XVT = b"timestamp=1000\r\nagentId=42\r\nname=a&lf;b\r\n<request:ok>\r\n"


class ExchangeTest(unittest.TestCase):
    def setUp(self):
        self.server = None

    def tearDown(self):
        if self.server:
            self.server.stop()

    def start(self, case, **kw):
        self.server = StandIn(case, **kw)
        return self.server

    def test_exchanges_by_match_then_order_and_their_checks(self):
        s = self.start({"exchanges": [
            {"name": "ping", "match": {"service": 1}, "expect": {
                "head": ["POST /srv HTTP/1.0", "Host: h", "Content-Type: text/plain",
                         "Service: 1", "Content-Length: {digits}"],
                "lines": ["timestamp={digits}", "agentId=42", "name=a&lf;b", "<request:ok>"],
                "decoded": ["timestamp={any}", "agentId=42", "name=a\nb", "<request:ok>"]},
             "reply": {"control": {"rc": 0, "code": 6, "value": 1234567890123, "text": "late"}}},
            {"name": "other", "expect": {"lines": ["nothing"]}, "reply": {}}]})
        self.assertIn(b"\r\n\r\n<response:0,0,0:OK>\r\n", s.send(post(XVT, 2)))
        self.assertIn(b"\r\n\r\n<response:0,6,1234567890123:late>\r\n", s.send(post(XVT, 1)))
        self.assertTrue(s.send(post(XVT, 1)).startswith(b"HTTP/1.0 500 "))
        log = s.log()
        self.assertRegex(log[0], r"^001 POST /srv service=2 exchange=other parts=0 verdict=mismatch")
        self.assertRegex(log[1], r"^002 POST /srv service=1 exchange=ping parts=0 verdict=ok")
        self.assertRegex(log[2], r"exchange=- .*verdict=mismatch")
        self.assertEqual(s.rec("001.verdict"), b"line 1: expected 'nothing', got 'timestamp=1000'\n")
        self.assertEqual(s.rec("002.decoded").splitlines()[2], b"name=a\\nb")
        self.assertEqual(s.rec("003.verdict"), b"no exchange for this request\n")
        self.assertEqual(s.rec("002.request"), post(XVT, 1))

    def test_multipart_parts_recorded_byte_for_byte(self):
        data = bytes(range(256)) * 3 + b"\r\n" + B.encode()[:-1]
        body = (B + "\r\nContent-Type: text/plain\r\n\r\n").encode() + XVT + b"\r\n" + (
            B + '\r\nContent-Disposition: form-data; name="application/octet-stream"; '
            'filename="HW Scan"\r\nContent-Type: qor_hw_1.zip\r\n\r\n').encode() + data + (
            "\r\n" + B + "--\r\n").encode()
        s = self.start({"exchanges": [{"times": "*", "expect": {
            "lines": ["timestamp=1000", "agentId=42", "name=a&lf;b", "<request:ok>"],
            "parts": [{"head": ['Content-Disposition: form-data; name="application/octet-stream"'
                                '; filename="HW Scan"', "Content-Type: qor_hw_1.zip"],
                       "size": len(data)}]}}]})
        ctype = "multipart/mixed; boundary=" + B
        s.send(post(body, 25, ctype=ctype))
        s.send(post(body.replace(b"--\r\n", b"-\r\n"), 25, ctype=ctype))
        self.assertEqual(s.rec("001.part1"), data)
        self.assertEqual(s.rec("001.verdict"), b"ok\n")
        self.assertIn(b"multipart: ", s.rec("002.verdict"))

    def test_reply_forms(self):
        rows = [
            ({"params": [["a", "1"], ["b", "x|y"]], "control_crlf": False},
             b"\r\n\r\na=1\r\nb=x|y\r\n<response:0,0,0:OK>"),
            ({"selfupdate": {"args": "-r r.txt", "files": ["installagent", "a|b"],
                             "response_file": "r.txt", "response_text": ""}},
             b"\r\n\r\n-r r.txt\r\n<files>\r\ninstallagent\r\na&vbar;b\r\n</files>\r\nr.txt\r\n"
             b"&es;\r\n<response:0,0,0:OK>\r\n"),
            ({"status_line": "HTTP/1.0 200", "content_length": False, "control": None,
              "headers": ["no colon here", ["FileVersion", "3.1"]]},
             b"HTTP/1.0 200\r\nno colon here\r\nFileVersion: 3.1\r\n\r\n"),
            ({"location": "https://{host}:{port}/f/a.zip"},
             b"HTTP/1.0 302 Found\r\nLocation: https://127.0.0.1:%d/f/a.zip\r\n"),
            ({"reason": None, "status": 404, "body": ""}, b"HTTP/1.0 404\r\n"),
            ({"content_length": 99, "body": "abc"}, b"Content-Length: 99\r\n\r\nabc"),
        ]
        s = self.start({"exchanges": [{"reply": r} for r, _ in rows]})
        for reply, want in rows:
            with self.subTest(reply=reply):
                got = s.send(post(XVT))
                self.assertIn(want.replace(b"%d", b"%d" % s.port), got)
        s.stop()
        s = self.start({"exchanges": [{"reply": {"filler_headers": 21}}]})
        self.assertEqual(s.send(post(XVT)).split(b"\r\n\r\n")[0].count(b"\r\n"), 22)

    def test_faults(self):
        s = self.start({"exchanges": [
            {"reply": {"close_after": 20}},
            {"reply": {"garbage": 300, "seed": 7}},
            {"reply": {"trickle": {"bytes": 5, "interval_ms": 20}}},
            {"reply": {"delay_ms": 300}},
            {"reply": {"read_slowly": {"bytes": 4000, "interval_ms": 50}}},
            {"reply": {"hold": True}}]})
        self.assertEqual(len(s.send(post(XVT))), 20)
        self.assertEqual(len(s.send(post(XVT))), 300)
        t = time.monotonic()
        self.assertTrue(s.send(post(XVT)).endswith(b"<response:0,0,0:OK>\r\n"))
        self.assertGreater(time.monotonic() - t, 0.2)  # ~60 bytes in pieces of 5 every 20 ms
        t = time.monotonic()
        s.send(post(XVT))
        self.assertGreater(time.monotonic() - t, 0.3)
        t = time.monotonic()
        s.send(post(XVT + b"x" * 20000))
        self.assertGreater(time.monotonic() - t, 0.15)
        with socket.socket() as c:
            c.connect(("127.0.0.1", s.port))
            c.sendall(post(XVT))
            c.settimeout(0.5)
            self.assertRaises(socket.timeout, c.recv, 1)
        self.assertEqual(len(s.log()), 6)

    def test_ipv6_loopback_and_many_agents_at_once(self):
        s = self.start({"exchanges": [{"times": "*", "reply": {"delay_ms": 200}}]})
        self.assertIn(b"200 OK", s.send(post(XVT), socket.AF_INET6, "::1"))
        replies = []
        threads = [threading.Thread(target=lambda: replies.append(s.send(post(XVT))))
                   for _ in range(200)]
        t = time.monotonic()
        for th in threads:
            th.start()
        for th in threads:
            th.join()
        self.assertLess(time.monotonic() - t, 5)  # together, not one after the other
        self.assertEqual(sum(b"200 OK" in r for r in replies), 200)

    def test_time_limit_and_unused_exchanges(self):
        s = self.start({"exchanges": [{"name": "first"}, {"name": "second"}]}, time_limit=1)
        s.send(post(XVT))
        self.assertEqual(s.proc.wait(5), 3)
        self.assertEqual(s.rec("unused"), b"second\n")


class SignedFileTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="key.")
        cls.key = os.path.join(cls.dir, "key.pem")
        cls.pub = os.path.join(cls.dir, "pub.pem")
        subprocess.run(["openssl", "genrsa", "-out", cls.key, "512"], check=True,
                       capture_output=True)
        subprocess.run(["openssl", "rsa", "-in", cls.key, "-pubout", "-out", cls.pub],
                       check=True, capture_output=True)

    def verify(self, data, sig):
        f, s = os.path.join(self.dir, "f"), os.path.join(self.dir, "f.sign2")
        with open(f, "wb") as out:
            out.write(data)
        with open(s, "wb") as out:
            out.write(sig)
        return subprocess.run(["openssl", "dgst", "-sha1", "-verify", self.pub, "-signature", s,
                               f], capture_output=True).returncode == 0

    def test_signatures_and_their_faults(self):
        s = StandIn({"files": {"/a/installagent": {"text": "#!/bin/sh\n"},
                               "/a/bad": {"text": "x", "sign2": "corrupt"},
                               "/a/short": {"text": "x", "sign2": "short"},
                               "/a/none": {"text": "x", "sign2": "none"}}}, key=self.key)
        try:
            get = lambda p: s.send(b"GET %s HTTP/1.0\r\nHost: h\r\n\r\n" % p).split(b"\r\n\r\n", 1)
            self.assertEqual(get(b"/a/installagent")[1], b"#!/bin/sh\n")
            sig = get(b"/a/installagent.sign2")[1]
            self.assertEqual(len(sig), 64)
            self.assertTrue(self.verify(b"#!/bin/sh\n", sig))
            self.assertFalse(self.verify(b"x", get(b"/a/bad.sign2")[1]))
            self.assertEqual(len(get(b"/a/short.sign2")[1]), 63)
            self.assertIn(b" 404 ", get(b"/a/none.sign2")[0])
            self.assertIn(b" 404 ", get(b"/a/unknown")[0])
            log = s.log()
            self.assertIn("verdict=ok", log[4])  # a signature scripted as absent is expected
            self.assertIn("verdict=mismatch", log[5])  # a file that the case does not have
        finally:
            s.stop()


def openssl(*args):
    subprocess.run(["openssl"] + list(args), check=True, capture_output=True)


def make_cert(d, name, subject, ca=None, ext=None):
    key, pem = os.path.join(d, name + ".key"), os.path.join(d, name + ".pem")
    if ca is None:
        openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", pem,
                "-subj", subject, "-days", "2")
        return key, pem
    csr, extfile = os.path.join(d, name + ".csr"), os.path.join(d, name + ".ext")
    with open(extfile, "w") as f:
        f.write(ext or "basicConstraints=CA:FALSE\n")
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr, "-subj", subject)
    openssl("x509", "-req", "-in", csr, "-CA", ca[1], "-CAkey", ca[0], "-CAcreateserial",
            "-out", pem, "-days", "2", "-extfile", extfile)
    return key, pem


class TlsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        d = cls.dir = tempfile.mkdtemp(prefix="tls.")
        cls.ca = make_cert(d, "ca", "/O=Test CA/CN=Test CA")
        cls.server = make_cert(d, "srv", "/CN=127.0.0.1", cls.ca,
                               "subjectAltName=IP:127.0.0.1,DNS:localhost\n")
        cls.client = make_cert(d, "client", "/O=Acme/CN=42", cls.ca)

    def tls_send(self, port, data, client_cert=True):
        context = ssl.create_default_context(cafile=self.ca[1])
        if client_cert:
            context.load_cert_chain(self.client[1], self.client[0])
        with socket.create_connection(("127.0.0.1", port), timeout=10) as raw:
            with context.wrap_socket(raw, server_hostname="127.0.0.1") as s:
                s.sendall(data)
                return read_all(s)

    def test_server_and_client_authentication_ports(self):
        s = StandIn({"exchanges": [{"times": "*"}]},
                    tls={"cert": self.server[1], "key": self.server[0], "ca": self.ca[1]})
        try:
            self.assertTrue(s.tls_port and s.client_port and s.tls_port != s.client_port)
            ok = b"customer=Acme\r\nagentId=42\r\n<request:ok>\r\n"
            self.assertIn(b"<response:0,0,0:OK>", self.tls_send(s.tls_port, post(ok), False))
            self.assertIn(b"<response:0,0,0:OK>", self.tls_send(s.client_port, post(ok)))
            other = ok.replace(b"agentId=42", b"agentId=43")
            self.assertIn(b"<response:0,-603,", self.tls_send(s.client_port, post(other)))
            org = ok.replace(b"Acme", b"Other")
            self.assertIn(b"<response:0,-602,", self.tls_send(s.client_port, post(org)))
            self.assertIn(b"<response:0,-601,", self.tls_send(s.client_port, post(ok), False))
            log = s.log()
            self.assertIn("client_cert=yes client_cn=42 client_o=Acme", log[1])
            self.assertIn("client_cert=no", log[4])
        finally:
            s.stop()


if __name__ == "__main__":
    unittest.main()
