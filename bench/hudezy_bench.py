#!/usr/bin/env python3
"""Main mode over a large Hudson board and a large Ezycom area, each against
a raw read of the same files.

Generates a Hudson base of 10,000 echomail messages on board 1 (about 1 KB
of text each, with the area line and MSGID as the first lines) and an
Ezycom area of as many, with masks that accept none of them, then times
`dd bs=4096 of=/dev/null` over the base's files and the main mode over the
board or area, both warm, in the same run, and prints messages per second
of both and their ratio.

Usage: hudezy_bench.py path/to/norvo [messages]
"""
import roadbench  # noqa: E402  (puts tests/e2e on the path)
import ezywriter  # noqa: E402
import hudwriter  # noqa: E402

TARGET_RATIO = 5.0


def text(n):
    return ("\x01AREA:BENCH.%03d\r\x01MSGID: 2:5020/%d.%d %08x\r\x01PID: bench 1.0\r"
            % (n % roadbench.AREAS, n % 3000, n % 7, n)
            + roadbench.BODY + "--- bench\r * Origin: A benchmark node (2:5020/%d)\r" % (n % 3000)
            + "SEEN-BY: 5020/1 2 3 4 5 6 7 8 9 10\r\x01PATH: 5020/1 2 3\r")


def hudson(directory, messages):
    hudwriter.write_base(str(directory), [
        hudwriter.message(text(n), board=1, fromname="Poster %d" % (n % 500), subject="Re: topic %d" % (n % 977))
        for n in range(messages)])


def ezycom(directory, messages):
    ezywriter.write_area(str(directory), 1, [
        ezywriter.message(text(n), fromname="Poster %d" % (n % 500), subject="Re: topic %d" % (n % 977))
        for n in range(messages)])


if __name__ == "__main__":
    roadbench.main(__doc__, 10_000, TARGET_RATIO,
                   [("Hudson board", "H001area", hudson, [n.lower() for n in hudwriter.FILES]),
                    ("Ezycom area", "E0001area", ezycom, ["AREA1/MSGH001.BBS", "AREA1/MSGT001.BBS"])])
