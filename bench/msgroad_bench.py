#!/usr/bin/env python3
"""Main mode over a Fido *.MSG area, against one process reading the same
files with 4096-byte reads (roadbench.py says how it is measured; here the
floor opens, reads and closes every message file of the directory).

Generates areas of 10,000 and 31,999 echomail messages (the format numbers
its files 1 to 31999, so there is no 100,000-message area), about 1 KB of
text each, as lower-case "n.msg" files, of both kinds, marker first and
plain. Masks accept none of them. Prints messages per second of the road
(the target is 150,000) and its median ratio to the floor.

Usage: msgroad_bench.py path/to/norvo [sizes, e.g. 10000,31999] [kinds]
"""
import sys

import roadbench  # noqa: E402  (puts tests/e2e on the path)
import msgwriter  # noqa: E402

TARGET_RATE = 150_000  # messages per second


def make_area(d, messages, kind):
    for n in range(1, messages + 1):
        data = msgwriter.message(roadbench.text(n, kind).encode(), fromname="Poster %d" % (n % 500),
                                 subject="Re: topic %d" % (n % 977),
                                 date=msgwriter.date_text(2026, 3, 1 + n % 28, 12, n % 60, 0))
        (d / ("%d.msg" % n)).write_bytes(data)


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    for kind in roadbench.kinds_from_argv():
        for messages in roadbench.sizes_from_argv([10_000, 31_999]):
            roadbench.measure("*.MSG area", sys.argv[1], "Farea", make_area, ["."], messages, kind,
                              target_rate=TARGET_RATE)


if __name__ == "__main__":
    main()
