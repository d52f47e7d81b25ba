#!/usr/bin/env python3
"""Main mode over a large Squish area, against a raw read of the same files,
as roadbench.measure times them: 50,000 echomail messages, the area marker,
MSGID and PID in the control information, SEEN-BY and PATH lines.

Usage: squish_bench.py path/to/norvo [messages]
"""
import roadbench  # noqa: E402  (puts tests/e2e on the path)
import sqwriter  # noqa: E402

TARGET_RATIO = 5.0


def make_area(directory, messages):
    msgs = []
    for n in range(messages):
        area = "BENCH.%03d" % (n % roadbench.AREAS)
        control = ("\x01AREA:%s\x01MSGID: 2:5020/%d.%d %08x\x01PID: sqwriter 1.0\0" %
                   (area, n % 3000, n % 7, n)).encode()
        text = (roadbench.BODY + "--- sqwriter\r * Origin: A benchmark node (2:5020/%d)\r"
                "SEEN-BY: 5020/1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20\r"
                "\x01PATH: 5020/1 2 3\r" % (n % 3000))
        msgs.append(sqwriter.message(text, sender="Poster %d" % (n % 500), subj="Re: topic %d" % (n % 977),
                                     control=control))
    sqwriter.write_base(str(directory), msgs)


if __name__ == "__main__":
    roadbench.main(__doc__, 50_000, TARGET_RATIO,
                   [("Squish area", "Sarea/base", make_area, ["base.sqd", "base.sqi"])])
