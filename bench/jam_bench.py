#!/usr/bin/env python3
"""Main mode over a large JAM area, against a raw read of the same files.

Generates a JAM area of 50,000 echomail messages (about 1 KB of text each;
the area line, MSGID, PID, SEEN-BY and PATH as subfields, as tossers store
them) with masks that accept none of them, then times
`dd bs=4096 of=/dev/null` over the base's files and the main mode over the
area, both warm, in the same run, and prints messages per second of both and
their ratio.

Usage: jam_bench.py path/to/norvo [messages]
"""
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "e2e"))
import jamwriter  # noqa: E402

TARGET_RATIO = 4.0
AREAS = 100

BODY = "".join("This is line %02d of an ordinary echomail message, written to fill the\r" % i
               for i in range(12))


def make_area(directory, messages):
    msgs = []
    for n in range(messages):
        kludges = [(jamwriter.SUB_KLUDGE, "AREA:BENCH.%03d" % (n % AREAS)),
                   (jamwriter.SUB_MSGID, "2:5020/%d.%d %08x" % (n % 3000, n % 7, n)),
                   (jamwriter.SUB_PID, "jamwriter 1.0"),
                   (jamwriter.SUB_SEENBY, "5020/1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20"),
                   (jamwriter.SUB_PATH, "5020/1 2 3")]
        text = BODY + "--- jamwriter\r * Origin: A benchmark node (2:5020/%d)\r" % (n % 3000)
        msgs.append(jamwriter.message(text, sender="Poster %d" % (n % 500), subj="Re: topic %d" % (n % 977),
                                      kludges=kludges, orig="2:5020/%d" % (n % 3000)))
    jamwriter.write_base(str(directory), msgs)


def run_timed(cmd, cwd):
    t0 = time.perf_counter()
    rc = subprocess.call(cmd, cwd=cwd, stdin=subprocess.DEVNULL,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    dt = time.perf_counter() - t0
    if rc != 0:
        raise SystemExit("%s ended with %d" % (cmd[0], rc))
    return dt


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    exe = Path(sys.argv[1]).resolve()
    messages = int(sys.argv[2]) if len(sys.argv) > 2 else 50_000
    with tempfile.TemporaryDirectory(prefix="norvo-jambench-") as tmp:
        work = Path(tmp)
        shutil.copy2(exe, work / "norvo")
        (work / "area").mkdir()
        (work / "nrv").mkdir()
        (work / "norvo.ctl").write_bytes(
            b"PATH_TO_BASE Jarea/base\r\n"
            b"PATH_TO_*.NRV_FILES nrv\r\n"
            b"FIND_IT *,*,Rules,*,*\r\n")
        (work / "norvo.tpl").write_bytes(b"Area @AREATAG\r\n@TEXT\r\n")
        make_area(work / "area", messages)
        files = [work / "area" / ("base." + e) for e in ("jhr", "jdt", "jdx")]
        size = sum(f.stat().st_size for f in files)
        dd = ["sh", "-c", " && ".join("dd if=%s bs=4096 of=/dev/null 2>/dev/null" % f for f in files)]
        run_timed(dd, work)  # warm
        t_dd = min(run_timed(dd, work) for _ in range(5))
        run_timed([str(work / "norvo")], work)  # warm
        t_main = min(run_timed([str(work / "norvo")], work) for _ in range(5))
        charters = len(list((work / "nrv").glob("*.NRV")))
    ratio = t_main / t_dd if t_dd > 0 else float("inf")
    print("JAM area: %d messages, %.1f MB; %d charter files" % (messages, size / 1e6, charters))
    print("dd bs=4096 (warm):  %.3f s, %.0f messages/s" % (t_dd, messages / t_dd))
    print("main mode (warm):   %.3f s, %.0f messages/s" % (t_main, messages / t_main))
    print("ratio:              %.2fx (target within %.0fx) %s" %
          (ratio, TARGET_RATIO, "ok" if ratio <= TARGET_RATIO else "MISSED"))


if __name__ == "__main__":
    main()
