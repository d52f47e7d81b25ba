#!/usr/bin/env python3
"""Main mode over a large Hudson board and a large Ezycom area, each against
one process reading the same files with 4096-byte reads (roadbench.py says
how it is measured).

Generates echomail messages of about 1 KB of text each, the control lines
(the area line when there is one, MSGID, PID) at the start of the text, of
both kinds, marker first and plain: a Hudson base of 10,000 messages on
board 1 (the format numbers its text blocks in 16 bits, so about 13,000
such messages fill a base: there is no 100,000-message Hudson base) and
Ezycom areas of 10,000 and 100,000. Masks accept none of them. Prints the
median ratio of the road to the floor for each.

Usage: hudezy_bench.py path/to/norvo [sizes, e.g. 10000,100000] [kinds]
"""
import sys

import roadbench  # noqa: E402  (puts tests/e2e on the path)
import ezywriter  # noqa: E402
import hudwriter  # noqa: E402

TARGET = {"marker": 3.0, "plain": 5.0}
HUDSON_MOST = 13_000


def hudson(directory, messages, kind):
    hudwriter.write_base(str(directory), [
        hudwriter.message(roadbench.text(n, kind), board=1, fromname="Poster %d" % (n % 500),
                          subject="Re: topic %d" % (n % 977))
        for n in range(messages)])


def ezycom(directory, messages, kind):
    ezywriter.write_area(str(directory), 1, [
        ezywriter.message(roadbench.text(n, kind), fromname="Poster %d" % (n % 500),
                          subject="Re: topic %d" % (n % 977))
        for n in range(messages)])


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    sizes = roadbench.sizes_from_argv([10_000, 100_000])
    for kind in roadbench.kinds_from_argv():
        for messages in sizes:
            if messages <= HUDSON_MOST:
                roadbench.measure("Hudson board", sys.argv[1], "H001area", hudson,
                                  [n.lower() for n in hudwriter.FILES], messages, kind, target_ratio=TARGET[kind])
        for messages in sizes:
            roadbench.measure("Ezycom area", sys.argv[1], "E0001area", ezycom,
                              ["AREA1/MSGH001.BBS", "AREA1/MSGT001.BBS"], messages, kind,
                              target_ratio=TARGET[kind])


if __name__ == "__main__":
    main()
