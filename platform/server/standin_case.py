"""Case files of the server stand-in: scripted exchanges, their request checks and reply bytes."""

import base64
import json
import random
import re
import threading

ENCODING = "utf-8"
ERRORS = "surrogateescape"  # every byte survives the trip through str and back


def to_bytes(text):
    return text.encode(ENCODING, ERRORS)


def to_text(data):
    return bytes(data).decode(ENCODING, ERRORS)


# Placeholders of patterns and reply texts; {any} and {digits} only mean something in patterns.
_TOKEN = re.compile(r"\{(any|digits|host|port|tls_port|client_port)\}")


def substitute(text, ports):
    """Puts the stand-in's own address into a reply text."""
    return _TOKEN.sub(lambda m: str(ports.get(m.group(1), m.group(0))), text)


def compile_pattern(text, ports):
    parts, pos = [], 0
    for m in _TOKEN.finditer(text):
        parts.append(re.escape(text[pos:m.start()]))
        token = m.group(1)
        if token == "any":
            parts.append(".*")
        elif token == "digits":
            parts.append("[0-9]+")
        else:
            parts.append(re.escape(str(ports.get(token, m.group(0)))))
        pos = m.end()
    parts.append(re.escape(text[pos:]))
    return re.compile("".join(parts) + r"\Z", re.S)


def matches(pattern, text, ports):
    return compile_pattern(pattern, ports).match(text) is not None


# The protocol's field escaping, written here from the table of entities so that it checks the
# agent's encoder rather than repeating it.
_ENTITIES = {"\n": "&lf;", "\r": "&cr;", "&": "&amp;", "<": "&lt;", ">": "&gt;", "|": "&vbar;"}
_NAMES = {"lf": "\n", "cr": "\r", "amp": "&", "lt": "<", "gt": ">", "vbar": "|"}


def escape_field(text):
    if text is None:
        return "&nil;"
    if text == "":
        return "&es;"
    return "".join(_ENTITIES.get(c, c) for c in text)


def unescape_field(text):
    """The decoded text, None for "&nil;"; raises ValueError for a malformed entity."""
    if text == "&nil;":
        return None
    if text == "&es;":
        return ""
    out, pos = [], 0
    while pos < len(text):
        amp = text.find("&", pos)
        if amp < 0:
            out.append(text[pos:])
            break
        out.append(text[pos:amp])
        end = text.find(";", amp)
        if end < 0 or text[amp + 1:end] not in _NAMES:
            raise ValueError("bad entity at %d" % amp)
        out.append(_NAMES[text[amp + 1:end]])
        pos = end + 1
    return "".join(out)


class CaseError(Exception):
    pass


class Exchange:
    """One scripted request and its reply; answers `times` requests ("*": any number)."""

    def __init__(self, index, spec):
        if not isinstance(spec, dict):
            raise CaseError("exchange %d is not an object" % index)
        self.index = index
        self.name = spec.get("name", str(index + 1))
        self.match = spec.get("match", {})
        self.expect = spec.get("expect", {})
        self.reply = spec.get("reply", {})
        times = spec.get("times", 1)
        self.times = None if times == "*" else int(times)
        self.used = 0

    def fits(self, request, ports):
        m = self.match
        if "method" in m and m["method"] != request.method:
            return False
        if "target" in m and not matches(m["target"], request.target, ports):
            return False
        if "service" in m and str(m["service"]) != request.header("Service"):
            return False
        return True

    def available(self):
        return self.times is None or self.used < self.times


class Case:
    def __init__(self, spec):
        if not isinstance(spec, dict):
            raise CaseError("a case is a JSON object")
        self.exchanges = [Exchange(i, e) for i, e in enumerate(spec.get("exchanges", []))]
        default = spec.get("default")
        self.default = Exchange(-1, dict(default, times="*")) if default else None
        self.files = spec.get("files", {})
        self.sign_key = spec.get("sign_key")
        self.record_raw = spec.get("record_raw", True)
        self.record_parts = spec.get("record_parts", True)
        self._lock = threading.Lock()

    @staticmethod
    def load(path):
        with open(path, encoding="utf-8") as f:
            try:
                return Case(json.load(f))
            except json.JSONDecodeError as e:
                raise CaseError("%s: %s" % (path, e)) from e

    def take(self, request, ports):
        """The first unused exchange that fits the request, counted as used; else the default."""
        with self._lock:
            for e in self.exchanges:
                if e.available() and e.fits(request, ports):
                    e.used += 1
                    return e
        return self.default

    def unused(self):
        with self._lock:
            return [e.name for e in self.exchanges if e.times is not None and e.used < e.times]


def file_bytes(spec):
    """Content of a file entry: "text", "base64", "path" or "size" (that many 'x' bytes)."""
    if "text" in spec:
        return to_bytes(spec["text"])
    if "base64" in spec:
        return base64.b64decode(spec["base64"])
    if "path" in spec:
        with open(spec["path"], "rb") as f:
            return f.read()
    if "size" in spec:
        return b"x" * int(spec["size"])
    raise CaseError("file entry without content")


def service_body(reply, ports):
    """The reply lines of a service: raw lines, parameters, a self-update list, the control line."""
    lines = [substitute(x, ports) for x in reply.get("lines", [])]
    params = reply.get("params", [])
    if isinstance(params, dict):
        params = list(params.items())
    lines += ["%s=%s" % (n, v) for n, v in params]
    su = reply.get("selfupdate")
    if su is not None:
        lines.append(escape_field(su.get("args", "")))
        lines.append("<files>")
        lines += [escape_field(name) for name in su.get("files", [])]
        lines.append("</files>")
        lines.append(escape_field(su.get("response_file", "")))
        lines.append(escape_field(su.get("response_text", "")))
    body = "".join(x + "\r\n" for x in lines)
    control = reply.get("control", "0,0,0:OK")
    if isinstance(control, dict):
        control = "%s,%s,%s:%s" % (control.get("rc", 0), control.get("code", 0),
                                   control.get("value", 0), control.get("text", "OK"))
    if control is not None:
        body += "<response:%s>" % control
        if reply.get("control_crlf", True):
            body += "\r\n"
    return to_bytes(body)


_REASONS = {200: "OK", 301: "Moved Permanently", 302: "Found", 404: "Not Found",
            407: "Proxy Authentication Required", 500: "Internal Server Error"}


def reply_bytes(reply, ports, default_body=None):
    """The whole reply as bytes, from the reply object of an exchange."""
    if "garbage" in reply:
        rng = random.Random(reply.get("seed", 1))
        return bytes(rng.getrandbits(8) for _ in range(int(reply["garbage"])))
    location = reply.get("location")
    status = int(reply.get("status", 302 if location is not None else 200))
    if "body" in reply:
        body = to_bytes(substitute(reply["body"], ports))
    elif "body_base64" in reply:
        body = base64.b64decode(reply["body_base64"])
    elif "body_file" in reply:
        body = file_bytes({"path": reply["body_file"]})
    elif default_body is not None:
        body = default_body
    elif location is not None:
        body = b""
    else:
        body = service_body(reply, ports)
    if "status_line" in reply:
        head = [substitute(reply["status_line"], ports)]
    else:
        reason = reply.get("reason", _REASONS.get(status, "Unknown"))
        line = "%s %d" % (reply.get("version", "HTTP/1.0"), status)
        head = [line if reason is None else line + " " + reason]
    if location is not None:
        head.append("Location: " + substitute(location, ports))
    for h in reply.get("headers", []):
        # A plain string goes out as the whole line, so broken header lines can be scripted.
        head.append(substitute(h, ports) if isinstance(h, str) else "%s: %s" % (h[0], h[1]))
    head += ["X-Filler-%d: %d" % (i, i) for i in range(int(reply.get("filler_headers", 0)))]
    length = reply.get("content_length", True)
    if length is True:
        head.append("Content-Length: %d" % len(body))
    elif length is not False and length is not None:
        head.append("Content-Length: %s" % length)
    return to_bytes("".join(x + "\r\n" for x in head) + "\r\n") + body
