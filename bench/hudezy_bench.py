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
import shutil
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "e2e"))
import ezywriter  # noqa: E402
import hudwriter  # noqa: E402
from jam_bench import run_timed  # noqa: E402

TARGET_RATIO = 5.0
AREAS = 100

BODY = "".join("This is line %02d of an ordinary echomail message, written to fill the\r" % i
               for i in range(12))


def text(n):
    return ("\x01AREA:BENCH.%03d\r\x01MSGID: 2:5020/%d.%d %08x\r\x01PID: bench 1.0\r" % (n % AREAS, n % 3000, n % 7, n)
            + BODY + "--- bench\r * Origin: A benchmark node (2:5020/%d)\r" % (n % 3000)
            + "SEEN-BY: 5020/1 2 3 4 5 6 7 8 9 10\r\x01PATH: 5020/1 2 3\r")


def hudson(directory, messages):
    msgs = [hudwriter.message(text(n), board=1, fromname="Poster %d" % (n % 500), subject="Re: topic %d" % (n % 977))
            for n in range(messages)]
    hudwriter.write_base(str(directory), msgs)
    return "H001base", [directory / n.lower() for n in hudwriter.FILES]


def ezycom(directory, messages):
    msgs = [ezywriter.message(text(n), fromname="Poster %d" % (n % 500), subject="Re: topic %d" % (n % 977))
            for n in range(messages)]
    ezywriter.write_area(str(directory), 1, msgs)
    return "E0001base", [Path(p) for p in ezywriter.names(str(directory), 1)]


def bench(exe, name, make, messages):
    with tempfile.TemporaryDirectory(prefix="norvo-hebench-") as tmp:
        work = Path(tmp)
        shutil.copy2(exe, work / "norvo")
        (work / "base").mkdir()
        (work / "nrv").mkdir()
        ident, files = make(work / "base", messages)
        (work / "norvo.ctl").write_bytes(
            b"PATH_TO_BASE " + ident.encode() + b"\r\n"
            b"PATH_TO_*.NRV_FILES nrv\r\n"
            b"FIND_IT *,*,Rules,*,*\r\n")
        (work / "norvo.tpl").write_bytes(b"Area @AREATAG\r\n@TEXT\r\n")
        size = sum(f.stat().st_size for f in files)
        dd = ["sh", "-c", " && ".join("dd if=%s bs=4096 of=/dev/null 2>/dev/null" % f for f in files)]
        run_timed(dd, work)  # warm
        t_dd = min(run_timed(dd, work) for _ in range(5))
        run_timed([str(work / "norvo")], work)  # warm
        t_main = min(run_timed([str(work / "norvo")], work) for _ in range(5))
        charters = len(list((work / "nrv").glob("*.NRV")))
    ratio = t_main / t_dd if t_dd > 0 else float("inf")
    print("%s: %d messages, %.1f MB; %d charter files" % (name, messages, size / 1e6, charters))
    print("  dd bs=4096 (warm):  %.3f s, %.0f messages/s" % (t_dd, messages / t_dd))
    print("  main mode (warm):   %.3f s, %.0f messages/s" % (t_main, messages / t_main))
    print("  ratio:              %.2fx (target within %.0fx) %s" %
          (ratio, TARGET_RATIO, "ok" if ratio <= TARGET_RATIO else "MISSED"))


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    exe = Path(sys.argv[1]).resolve()
    messages = int(sys.argv[2]) if len(sys.argv) > 2 else 10_000
    bench(exe, "Hudson board", hudson, messages)
    bench(exe, "Ezycom area", ezycom, messages)


if __name__ == "__main__":
    main()
