#!/usr/bin/env python3
"""Main mode over a large JAM area, against a raw read of the same files, as
roadbench.measure times them: 50,000 echomail messages, the area line,
MSGID, PID, SEEN-BY and PATH as subfields, as tossers store them.

Usage: jam_bench.py path/to/norvo [messages]
"""
import roadbench  # noqa: E402  (puts tests/e2e on the path)
import jamwriter  # noqa: E402

TARGET_RATIO = 4.0


def make_area(directory, messages):
    msgs = []
    for n in range(messages):
        kludges = [(jamwriter.SUB_KLUDGE, "AREA:BENCH.%03d" % (n % roadbench.AREAS)),
                   (jamwriter.SUB_MSGID, "2:5020/%d.%d %08x" % (n % 3000, n % 7, n)),
                   (jamwriter.SUB_PID, "jamwriter 1.0"),
                   (jamwriter.SUB_SEENBY, "5020/1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20"),
                   (jamwriter.SUB_PATH, "5020/1 2 3")]
        text = roadbench.BODY + "--- jamwriter\r * Origin: A benchmark node (2:5020/%d)\r" % (n % 3000)
        msgs.append(jamwriter.message(text, sender="Poster %d" % (n % 500), subj="Re: topic %d" % (n % 977),
                                      kludges=kludges, orig="2:5020/%d" % (n % 3000)))
    jamwriter.write_base(str(directory), msgs)


if __name__ == "__main__":
    roadbench.main(__doc__, 50_000, TARGET_RATIO,
                   [("JAM area", "Jarea/base", make_area, ["base.jhr", "base.jdt", "base.jdx"])])
