"""The stand-in's record of every request, as files the tests read after the call."""

import os
import threading

from standin_case import to_bytes


def c_escape(text):
    """One line of text: backslash, CR, LF and other control bytes as escapes."""
    out = []
    for c in text:
        o = ord(c)
        if c == "\\":
            out.append("\\\\")
        elif c == "\n":
            out.append("\\n")
        elif c == "\r":
            out.append("\\r")
        elif o < 0x20 or o == 0x7F or 0xDC80 <= o <= 0xDCFF:
            out.append("\\x%02x" % (o & 0xFF))
        else:
            out.append(c)
    return "".join(out)


class Recorder:
    """NNN.head, NNN.lines, NNN.decoded, NNN.partK(.head), NNN.verdict, NNN.request; then one
    line of requests.log, written last, so a test that sees the line finds the files complete."""

    def __init__(self, directory):
        self.directory = directory
        self._lock = threading.Lock()
        self._next = 1
        if directory:
            os.makedirs(directory, exist_ok=True)

    def number(self):
        with self._lock:
            n = self._next
            self._next += 1
            return n

    def _write(self, name, data):
        with open(os.path.join(self.directory, name), "wb") as f:
            f.write(data)

    def _lines(self, name, lines):
        self._write(name, to_bytes("".join(line + "\n" for line in lines)))

    def record(self, n, request, decoded, verdict, exchange, case):
        if not self.directory:
            return
        p = "%03d" % n
        self._lines(p + ".head", request.head)
        self._lines(p + ".lines", request.lines)
        self._lines(p + ".decoded", [c_escape(x) for x in decoded])
        if case.record_parts:
            for i, part in enumerate(request.parts, 1):
                self._lines("%s.part%d.head" % (p, i), part.head)
                self._write("%s.part%d" % (p, i), part.data)
        if case.record_raw:
            self._write(p + ".request", request.raw_head + request.body)
        self._lines(p + ".verdict", verdict or ["ok"])
        peer = "".join(" %s=%s" % (k, c_escape(str(v)).replace(" ", "_"))
                       for k, v in sorted(request.peer.items()))
        line = "%s %s %s service=%s exchange=%s parts=%d verdict=%s%s\n" % (
            p, request.method or "-", request.target or "-", request.header("Service") or "-",
            exchange, len(request.parts), "ok" if not verdict else "mismatch", peer)
        with self._lock:
            with open(os.path.join(self.directory, "requests.log"), "ab") as f:
                f.write(to_bytes(line))
