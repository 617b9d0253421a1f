#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The verdict of scripts/ct-check on a valgrind memcheck run of ct_generate.

    valgrind_verdict.py XML_LOG HARNESS_LOG ALLOWED

Reads memcheck's XML log and passes only when every report in it is one of
the contexts of ALLOWED (ct/valgrind-allowed.txt), matched by its kind and
exact innermost frames. Library frames are named by file and offset, which
needs the load address of libsecp256k1 that ct_generate prints (HARNESS_LOG).
Prints every report that is not allowed, in the form of ALLOWED, with its
source lines; exits 1 if there is one, 0 otherwise.
"""

import os
import re
import sys
import xml.etree.ElementTree as ET

FRAMES = 4


def frame_key(frame, secp_base):
    fn = frame.findtext("fn")
    name = os.path.basename(frame.findtext("obj") or "")
    if secp_base is not None and name.startswith("libsecp256k1.so"):
        base = secp_base
        where = "%s+0x%x" % (name, int(frame.findtext("ip"), 16) - base)
        return "%s@%s" % (fn, where) if fn else where
    return fn or name or frame.findtext("ip")


def frame_text(frame):
    fn = frame.findtext("fn") or "???"
    if frame.findtext("file"):
        return "%s (%s:%s)" % (fn, frame.findtext("file"), frame.findtext("line"))
    return "%s (in %s)" % (fn, frame.findtext("obj"))


def main():
    xml_log, harness_log, allowed_file = sys.argv[1:4]
    secp_base = None
    with open(harness_log) as f:
        for line in f:
            m = re.match(r"ct_generate: libsecp256k1 loaded at (0x[0-9a-f]+)", line)
            if m:
                secp_base = int(m.group(1), 16)
    allowed = set()
    with open(allowed_file) as f:
        for line in f:
            line = line.strip()
            if line and not line.startswith("#"):
                allowed.add(tuple(part.strip() for part in line.split(" | ")))

    root = ET.parse(xml_log).getroot()

    seen_allowed, bad = set(), []
    for error in root.iter("error"):
        stack = error.find("stack")
        frames = list(stack) if stack is not None else []
        key = (error.findtext("kind"),) + tuple(
            frame_key(f, secp_base) for f in frames[:FRAMES]
        )
        if key in allowed:
            seen_allowed.add(key)
            continue
        bad.append((key, error, frames))

    for key, error, frames in bad:
        print("ct-check: not allowed: %s" % error.findtext("what"))
        print("  as in ct/valgrind-allowed.txt: %s" % " | ".join(key))
        for f in frames[:12]:
            print("    at " + frame_text(f))
        origin = error.find("auxwhat")
        if origin is not None:
            print("  " + origin.text)
    print(
        "ct-check: memcheck: %d allowed context(s) seen, "
        "%d report(s) not allowed" % (len(seen_allowed), len(bad))
    )
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
