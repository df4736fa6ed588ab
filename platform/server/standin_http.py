"""Requests as the server stand-in reads them: HTTP/1.0 head, body, the agent's multipart form."""

import time

from standin_case import matches, to_text, unescape_field

HEAD_LIMIT = 64 * 1024  # the agent's heads are a few hundred bytes
HEAD_CHUNK = 4096  # small, so that a slowly read body stays in the socket


class RequestError(Exception):
    pass


class Part:
    def __init__(self, head, data):
        self.head = head  # header lines of the part
        self.data = data  # the part's bytes, exactly


class Request:
    def __init__(self):
        self.raw_head = b""
        self.body = b""
        self.head = []  # request line, then header lines as received
        self.method = self.target = self.version = ""
        self.headers = []  # (name, value) in order
        self.lines = []  # text lines of the protocol body, as sent
        self.parts = []  # the file parts of a multipart body
        self.problems = []  # what does not have the expected form
        self.complete = False
        self.peer = {}

    def header(self, name):
        for n, v in self.headers:
            if n == name:
                return v
        return None


def read_head(sock):
    """The bytes up to and including the empty line, and what came after them."""
    data = bytearray()
    while True:
        end = data.find(b"\r\n\r\n")
        if end >= 0:
            return bytes(data[:end + 4]), bytes(data[end + 4:])
        if len(data) > HEAD_LIMIT:
            raise RequestError("request head over %d bytes" % HEAD_LIMIT)
        chunk = sock.recv(HEAD_CHUNK)
        if not chunk:
            raise RequestError("connection closed inside the head (%d bytes)" % len(data))
        data += chunk


def read_body(sock, start, length, slowly=None):
    """Exactly length bytes: start and then the socket; slowly = {"bytes", "interval_ms"}."""
    body = bytearray(length)
    view = memoryview(body)
    got = min(len(start), length)
    view[:got] = start[:got]
    step = int(slowly.get("bytes", 512)) if slowly else length
    pause = float(slowly.get("interval_ms", 10)) / 1000.0 if slowly else 0
    while got < length:
        n = sock.recv_into(view[got:], min(step, length - got))
        if n == 0:
            raise RequestError("connection closed after %d of %d body bytes" % (got, length))
        got += n
        if pause:
            time.sleep(pause)
    return body


def parse_head(request, raw_head):
    request.raw_head = raw_head
    request.head = to_text(raw_head[:-4]).split("\r\n")
    words = request.head[0].split(" ")
    if len(words) != 3:
        request.problems.append("request line: %r" % request.head[0])
        words = (words + ["", "", ""])[:3]
    request.method, request.target, request.version = words
    for line in request.head[1:]:
        name, sep, value = line.partition(": ")
        if not sep:
            request.problems.append("header line: %r" % line)
        request.headers.append((name, value))


def split_lines(data):
    text = to_text(data)
    if text and not text.endswith("\r\n"):
        return None
    return text.split("\r\n")[:-1] if text else []


def parse_multipart(request, body, boundary):
    """The agent's form: delimiter lines are the boundary text itself; the last adds "--"."""
    b = boundary.encode()
    if not body.startswith(b + b"\r\n"):
        raise RequestError("body does not begin with the boundary line")
    pos, sections = len(b) + 2, []
    while True:
        head_end = body.find(b"\r\n\r\n", pos)
        if head_end < 0:
            raise RequestError("part %d has no end of its header" % len(sections))
        head = to_text(body[pos:head_end]).split("\r\n")
        data_start = head_end + 4
        delim = body.find(b"\r\n" + b, data_start)
        if delim < 0:
            raise RequestError("part %d has no closing delimiter" % len(sections))
        sections.append(Part(head, bytes(body[data_start:delim])))
        after = delim + 2 + len(b)
        if body[after:after + 4] == b"--\r\n":
            if after + 4 != len(body):
                raise RequestError("%d bytes after the closing delimiter" % (len(body) - after - 4))
            break
        if body[after:after + 2] != b"\r\n":
            raise RequestError("delimiter of part %d not followed by a line end" % len(sections))
        pos = after + 2
    first = sections[0]
    if first.head != ["Content-Type: text/plain"]:
        raise RequestError("first part header %r" % first.head)
    return first.data, sections[1:]


def parse_body(request, body):
    request.body = body
    ctype = request.header("Content-Type") or ""
    text = body
    if ctype.startswith("multipart/mixed; boundary="):
        try:
            text, request.parts = parse_multipart(request, body, ctype.split("=", 1)[1])
        except RequestError as e:
            request.problems.append("multipart: %s" % e)
            return
    if request.method == "POST":
        lines = split_lines(text)
        if lines is None:
            request.problems.append("protocol text does not end with CR LF")
            lines = to_text(text).split("\r\n")
        request.lines = lines
        if not lines or lines[-1] != "<request:ok>":
            request.problems.append("protocol text does not end with <request:ok>")


def decoded_lines(request):
    out = []
    for line in request.lines:
        try:
            value = unescape_field(line)
            out.append("\\N" if value is None else value)
        except ValueError as e:
            out.append(line)
            request.problems.append("line %r: %s" % (line, e))
    return out


def _compare_list(what, expected, actual, ports, out):
    for i, pattern in enumerate(expected):
        if i >= len(actual):
            out.append("%s %d: expected %r, missing" % (what, i + 1, pattern))
            return
        if not matches(pattern, actual[i], ports):
            out.append("%s %d: expected %r, got %r" % (what, i + 1, pattern, actual[i]))
            return
    if len(actual) > len(expected):
        out.append("%s %d: unexpected %r" % (what, len(expected) + 1, actual[len(expected)]))


def check(expect, request, decoded, ports):
    """The differences between the request and what the exchange expects, as texts."""
    out = list(request.problems)
    for key in ("method", "target"):
        if key in expect and not matches(expect[key], getattr(request, key), ports):
            out.append("%s: expected %r, got %r" % (key, expect[key], getattr(request, key)))
    if "head" in expect:
        _compare_list("head line", expect["head"], request.head, ports, out)
    for pattern in expect.get("has_headers", []):
        if not any(matches(pattern, line, ports) for line in request.head[1:]):
            out.append("no header line like %r" % pattern)
    if "lines" in expect:
        _compare_list("line", expect["lines"], request.lines, ports, out)
    if "decoded" in expect:
        _compare_list("decoded line", expect["decoded"], decoded, ports, out)
    for pattern in expect.get("has_lines", []):
        if not any(matches(pattern, line, ports) for line in request.lines):
            out.append("no line like %r" % pattern)
    if "body" in expect and not matches(expect["body"], to_text(request.body), ports):
        out.append("body differs from the expected one")
    if "parts" in expect:
        want = expect["parts"]
        if len(want) != len(request.parts):
            out.append("parts: expected %d, got %d" % (len(want), len(request.parts)))
        for i, (w, got) in enumerate(zip(want, request.parts)):
            if "head" in w:
                _compare_list("part %d head line" % (i + 1), w["head"], got.head, ports, out)
            if "size" in w and int(w["size"]) != len(got.data):
                out.append("part %d: %d bytes, expected %s" % (i + 1, len(got.data), w["size"]))
            if "path" in w:
                with open(w["path"], "rb") as f:
                    if f.read() != got.data:
                        out.append("part %d differs from %s" % (i + 1, w["path"]))
    return out
