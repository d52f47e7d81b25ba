#!/usr/bin/env python3
"""Main mode over a large JAM area, against one process reading the same
files with 4096-byte reads (roadbench.py says how it is measured).

Generates JAM areas of 10,000 and 100,000 echomail messages (about 1 KB of
text each; the area line when there is one, MSGID, PID, SEEN-BY and PATH as
subfields, as tossers store them) of both kinds, marker first and plain.
Masks accept none of them. Prints the median ratio of the road to the floor
for each.

Usage: jam_bench.py path/to/norvo [sizes, e.g. 10000,100000] [kinds]
"""
import sys

import roadbench  # noqa: E402  (puts tests/e2e on the path)
import jamwriter  # noqa: E402

TARGET = {"marker": 3.0, "plain": 5.0}


def make_area(directory, messages, kind):
    msgs = []
    for n in range(messages):
        subs = [(jamwriter.SUB_KLUDGE, "AREA:BENCH.%03d" % (n % roadbench.AREAS))] if kind == "marker" else []
        subs += [(jamwriter.SUB_MSGID, "2:5020/%d.%d %08x" % (n % 3000, n % 7, n)),
                 (jamwriter.SUB_PID, "benchwriter 1.0"),
                 (jamwriter.SUB_SEENBY, "5020/1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20"),
                 (jamwriter.SUB_PATH, "5020/1 2 3")]
        text = roadbench.BODY + "--- benchwriter\r * Origin: A benchmark node (2:5020/%d)\r" % (n % 3000)
        msgs.append(jamwriter.message(text, sender="Poster %d" % (n % 500), subj="Re: topic %d" % (n % 977),
                                      kludges=subs, orig="2:5020/%d" % (n % 3000)))
    jamwriter.write_base(str(directory), msgs)


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    for kind in roadbench.kinds_from_argv():
        for messages in roadbench.sizes_from_argv([10_000, 100_000]):
            roadbench.measure("JAM area", sys.argv[1], "Jarea/base", make_area,
                              ["base.jhr", "base.jdt", "base.jdx"], messages, kind, target_ratio=TARGET[kind])


if __name__ == "__main__":
    main()
