#!/usr/bin/env python3
"""Main mode over a large Squish area, against one process reading the same
files with 4096-byte reads (roadbench.py says how it is measured).

Generates Squish areas of 10,000 and 100,000 echomail messages (about 1 KB
of text each; MSGID and PID in the control information, SEEN-BY and PATH
lines in the text) of both kinds: the area marker first in the control
information, closed by a NUL; and plain, without the marker and without the
closing NUL, as the common Linux tossers store it. Masks accept none of
them. Prints the median ratio of the road to the floor for each.

Usage: squish_bench.py path/to/norvo [sizes, e.g. 10000,100000] [kinds]
"""
import sys

import roadbench  # noqa: E402  (puts tests/e2e on the path)
import sqwriter  # noqa: E402

TARGET = {"marker": 3.0, "plain": 5.0}


def make_area(directory, messages, kind):
    msgs = []
    for n in range(messages):
        control = "".join("\x01" + k for k in roadbench.kludges(n, kind))
        if kind == "marker":
            control += "\0"
        msgs.append(sqwriter.message(roadbench.BODY + roadbench.tail(n), sender="Poster %d" % (n % 500),
                                     subj="Re: topic %d" % (n % 977), control=control.encode()))
    sqwriter.write_base(str(directory), msgs)


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    for kind in roadbench.kinds_from_argv():
        for messages in roadbench.sizes_from_argv([10_000, 100_000]):
            roadbench.measure("Squish area", sys.argv[1], "Sarea/base", make_area, ["base.sqd", "base.sqi"],
                              messages, kind, target_ratio=TARGET[kind])


if __name__ == "__main__":
    main()
