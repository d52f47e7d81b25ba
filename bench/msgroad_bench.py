#!/usr/bin/env python3
"""Main mode over a Fido *.MSG area, against a raw read of the same files.

Generates an area of 10,000 echomail messages (about 1 KB of text each,
with the area marker, MSGID, PID, SEEN-BY and PATH lines) as lower-case
"n.msg" files, whose masks accept none of them (so the area is the same
after every run), then times `cat` of all message files into
`dd bs=4096 of=/dev/null` and the main mode over the area, both warm, in the
same run, and prints messages per second of both and the ratio.

Usage: msgroad_bench.py path/to/norvo [messages]
"""
import resource
import subprocess
import time

from benchrun import BODY_LINES, args, work_dir  # noqa: E402  (puts tests/e2e on the path)
import msgwriter  # noqa: E402

TARGET_RATE = 150_000  # messages per second
SOH = b"\x01"

BODY = [line.encode() for line in BODY_LINES]


def text(n):
    lines = [SOH + b"AREA:BENCH.%03d" % (n % 100),
             SOH + b"MSGID: 2:5020/%d.%d %08x" % (n % 3000, n % 7, n),
             SOH + b"PID: msgwriter 1.0"]
    lines += BODY
    lines += [b"--- msgwriter", b" * Origin: A benchmark node (2:5020/%d)" % (n % 3000),
              b"SEEN-BY: 5020/1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24",
              SOH + b"PATH: 5020/1 2 3"]
    return b"\r".join(lines) + b"\r"


def make_area(d, messages):
    total = 0
    for n in range(1, messages + 1):
        data = msgwriter.message(text(n), fromname="Poster %d" % (n % 500),
                                 subject="Re: topic %d" % (n % 977),
                                 date=msgwriter.date_text(2026, 3, 1 + n % 28, 12, n % 60, 0))
        (d / ("%d.msg" % n)).write_bytes(data)
        total += len(data)
    return total


def cpu_of_children():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime


def run_timed(cmd, cwd, shell=False):
    """Wall time and processor time (user + system, of every process of the
    command) of one run. On a shared machine the processor time is the
    steadier figure."""
    c0 = cpu_of_children()
    t0 = time.perf_counter()
    rc = subprocess.call(cmd, cwd=cwd, shell=shell, stdin=subprocess.DEVNULL,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    dt = time.perf_counter() - t0
    dc = cpu_of_children() - c0
    if rc != 0:
        raise SystemExit("%s ended with %d" % (cmd if shell else cmd[0], rc))
    return dt, dc


def best(cmd, cwd, shell=False, runs=5):
    """The best wall and the best processor time of some warm runs."""
    times = [run_timed(cmd, cwd, shell) for _ in range(runs)]
    return min(t for t, _ in times), min(c for _, c in times)


def main():
    exe, messages = args(__doc__, 10_000)
    ctl = (b"PATH_TO_BASE Fmsgs\r\n"
           b"PATH_TO_*.NRV_FILES nrv\r\n"
           b"TPL_FILE norvo.tpl\r\n"
           b"FIND_IT *,*,No such subject,*,*\r\n")
    with work_dir(exe, ctl, b"Area @AREATAG\r\n@TEXT\r\n", ("msgs", "nrv")) as work:
        total = make_area(work / "msgs", messages)
        raw = "cat *.msg | dd bs=4096 of=/dev/null"
        run_timed(raw, work / "msgs", shell=True)  # warm
        t_raw, c_raw = best(raw, work / "msgs", shell=True)
        run_timed([str(work / "norvo")], work)  # warm; compiles the control file
        t_road, c_road = best([str(work / "norvo")], work)
        left = len(list((work / "msgs").glob("*.msg")))
        if left != messages:
            raise SystemExit("the area changed: %d messages left" % left)
    rate_road = messages / t_road
    print("area: %d messages, %.1f MB (about %d bytes each)" % (messages, total / 1e6, total // messages))
    print("cat | dd bs=4096 (warm): %.3f s wall, %.0f msgs/s; %.3f s processor" %
          (t_raw, messages / t_raw, c_raw))
    print("main mode (warm):        %.3f s wall, %.0f msgs/s (target %d) %s; %.3f s processor, %.0f msgs/s" %
          (t_road, rate_road, TARGET_RATE, "ok" if rate_road >= TARGET_RATE else "MISSED",
           c_road, messages / c_road if c_road > 0 else float("inf")))
    print("ratio road/raw, wall:      %.2fx (target no slower, <= 1.00x) %s" %
          (t_road / t_raw, "ok" if t_road <= t_raw else "MISSED"))
    print("ratio road/raw, processor: %.2fx" % (c_road / c_raw if c_raw > 0 else float("inf")))


if __name__ == "__main__":
    main()
