#!/usr/bin/env python3
"""Writes the scanner packages of the installer benchmark, always the same bytes for a scale.

Three packages, each a complete package under the real member prefix (stand-ins of the control
programs, the properties files, an install script) plus its data members in properties/:
  files400.qbk   400 files of 60 MB in all, half compressible text (deflated), half random (stored)
  files5000.qbk  5,000 files of 2 KB, compressible, deflated
  large.qbk      2 x 100 MB deflated (compressible) and 2 x 100 MB stored (random)
--scale multiplies the sizes and the file counts (at least a few files stay).
"""
import argparse
import os
import random
import zipfile

PREFIX = "/kesta/builds/12/OXA/oxa_pkgs/images/solaris2-ix86/"
WORDS = [b"scan ", b"file ", b"oxa ", b"cache ", b"trace ", b"node\n", b"inventory ", b"use "]
DATE = (1980, 1, 1, 0, 0, 0)
MB = 1 << 20

STANDIN = b"#!/bin/sh\nexit 0\n"
PROPERTIES = (b"oxa_home=$(OXA_DestinationDir)\ntrace_level=MIN\n"
              b"trace_file_path=$(OXA_DestinationDir)$(FileSeparator)logs\ntrace_file=t.log\n"
              b"version=2.7.0.2013\nbuild_date=12/07/02\n")
TRACE = b"handlers.traceFile.fileName=x\noxa.loggers.trcLogger.level=DEBUG_MIN\n"
SCRIPT = b"#!/bin/sh\nOXA_HOME=\"$(OXA_DestinationDir)\"\n"


_POOL = []


def text(rng, size):
    """Compressible text: random slices of a pool of random words (deflate sees 32 KB at a time,
    so the pool's repeats beyond that do not help it)."""
    if not _POOL:
        pool_rng = random.Random(7)
        _POOL.append(b"".join(pool_rng.choice(WORDS) for _ in range(1 << 20)))
    pool = _POOL[0]
    out = bytearray()
    while len(out) < size:
        start = rng.randrange(0, len(pool) - 65536)
        out += pool[start:start + 65536]
    return bytes(out[:size])


def add(z, name, data, deflate, mode=0o644):
    info = zipfile.ZipInfo(PREFIX + name, DATE)
    info.compress_type = zipfile.ZIP_DEFLATED if deflate else zipfile.ZIP_STORED
    info.external_attr = (0o100000 | mode) << 16
    z.writestr(info, data)


def add_dir(z, name):
    info = zipfile.ZipInfo(PREFIX + name, DATE)
    info.external_attr = (0o040755 << 16) | 0x10
    z.writestr(info, b"")


def package(path, members):
    with zipfile.ZipFile(path, "w") as z:
        for d in ("bin/", "properties/", "config/", "config/xss/", "install/"):
            add_dir(z, d)
        add(z, "bin/zprobcfg", STANDIN, True, 0o755)
        add(z, "bin/zprobfs", STANDIN, True, 0o755)
        add(z, "config/Oxa.properties", PROPERTIES, True)
        add(z, "config/OxaTrace.properties", TRACE, True)
        add(z, "install/zprobcfg.sh", SCRIPT, True, 0o750)
        for name, data, deflate in members:
            add(z, "properties/" + name, data, deflate)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--scale", type=float, default=1.0)
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    s = args.scale
    rng = random.Random(20121207)

    count = max(4, round(400 * s))
    each = max(1024, round(60 * MB * s / count))
    members = []
    for i in range(count):
        compressible = i % 2 == 0
        data = text(rng, each) if compressible else rng.randbytes(each)
        members.append(("set400/f%03d.dat" % i, data, compressible))
    package(os.path.join(args.out, "files400.qbk"), members)

    count = max(10, round(5000 * s))
    members = [("set5000/d%02d/f%04d.txt" % (i % 50, i), text(rng, 2048), True)
               for i in range(count)]
    package(os.path.join(args.out, "files5000.qbk"), members)

    size = max(64 * 1024, round(100 * MB * s))
    members = [("large/deflated%d.dat" % i, text(rng, size), True) for i in range(2)]
    members += [("large/stored%d.dat" % i, rng.randbytes(size), False) for i in range(2)]
    package(os.path.join(args.out, "large.qbk"), members)


if __name__ == "__main__":
    main()
