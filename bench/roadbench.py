"""The measurement that the benchmarks of the message-base road share.

The main mode runs over a generated area whose masks accept no message, so
the area is the same after every run, and the floor program
(bench/read_floor.cpp: one process reading the area's files with 4096-byte
reads) runs over the same files. Both are timed as whole processes, in turn,
for a number of rounds after one warm run each; the ratio of each round is
the road's time over the floor's time of that round, and the figure judged
is the median of those ratios. The peak resident size of the road is taken
in one more run, started through the floor program (a process that the
large driver starts itself would inherit the driver's high-water mark).

Two kinds of area are written:
  marker  the area marker (^AAREA:) and the MSGID are the first lines, so
          the road stops reading a message after two lines;
  plain   an echo area as a tosser leaves it: no marker, so the road reads
          every line of every message (a Squish area's control information
          then has no closing NUL, as the common Linux tossers store it).
"""
import statistics
import subprocess
import sys
from pathlib import Path

from benchrun import BODY_LINES, run_timed, work_dir  # (puts tests/e2e on the path)

# The areas the messages are spread over, and about 1 KB of ordinary text.
AREAS = 100
BODY = "".join(line + "\r" for line in BODY_LINES)
KINDS = ("marker", "plain")
ROUNDS = 7
TARGET_RSS_MB = 16.0


def kludges(n, kind):
    """The control lines of message n, without their ^A: the area marker
    (marker kind only), MSGID and PID."""
    out = ["AREA:BENCH.%03d" % (n % AREAS)] if kind == "marker" else []
    out += ["MSGID: 2:5020/%d.%d %08x" % (n % 3000, n % 7, n), "PID: benchwriter 1.0"]
    return out


def tail(n):
    """Tear line, origin, SEEN-BY and PATH of message n."""
    return ("--- benchwriter\r * Origin: A benchmark node (2:5020/%d)\r"
            "SEEN-BY: 5020/1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20\r"
            "\x01PATH: 5020/1 2 3\r" % (n % 3000))


def text(n, kind):
    """A whole text with its control lines in front, as the formats that
    keep kludges in the text (Hudson, Ezycom, *.MSG) store it."""
    return "".join("\x01%s\r" % k for k in kludges(n, kind)) + BODY + tail(n)


def floor_program(exe):
    for p in (exe.parent / "bench" / "read_floor", exe.parent / "read_floor"):
        if p.exists():
            return p
    raise SystemExit("no floor program beside %s (build with NORVO_BENCH=ON)" % exe)


def peak_kb(floor, cmd, cwd):
    """Peak resident size (KB) of one run of the command."""
    out = subprocess.run([str(floor), "--peak"] + cmd, cwd=cwd, stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=True).stdout
    return int(out.split()[-1])


def measure(label, exe, ident, make_area, files, messages, kind, target_ratio=None, target_rate=None,
            rounds=ROUNDS):
    """Writes the area with make_area(directory, messages, kind) into
    "area/", runs the main mode on the area identifier `ident` and the floor
    over `files` (paths inside "area/"; a directory stands for every file in
    it), and prints the figures. Returns (median ratio, road messages/s)."""
    exe = Path(exe).resolve()
    floor = floor_program(exe)
    ctl = (b"PATH_TO_BASE " + ident.encode() + b"\r\n"
           b"PATH_TO_*.NRV_FILES nrv\r\n"
           b"TPL_FILE norvo.tpl\r\n"
           b"FIND_IT *,*,No such subject,*,*\r\n")
    with work_dir(exe, ctl, b"Area @AREATAG\r\n@TEXT\r\n", ("area", "nrv")) as work:
        make_area(work / "area", messages, kind)
        paths = [work / "area" / f for f in files]
        size = 0
        for p in paths:
            size += sum(f.stat().st_size for f in p.iterdir()) if p.is_dir() else p.stat().st_size
        road_cmd = [str(work / "norvo")]
        floor_cmd = [str(floor)] + [str(p) for p in paths]
        run_timed(road_cmd, work)   # warm; compiles the control file
        run_timed(floor_cmd, work)  # warm
        ratios, t_road, t_floor = [], [], []
        for _ in range(rounds):
            r = run_timed(road_cmd, work)
            f = run_timed(floor_cmd, work)
            t_road.append(r)
            t_floor.append(f)
            ratios.append(r / f)
        rss = peak_kb(floor, road_cmd, work)
        charters = len(list((work / "nrv").glob("*.NRV")))
        if charters:
            raise SystemExit("%s: the masks accepted %d messages" % (label, charters))
    ratio = statistics.median(ratios)
    rate = messages / statistics.median(t_road)
    print("%s, %s, %d messages, %.1f MB:" % (label, kind, messages, size / 1e6))
    print("  floor (one process, 4096-byte reads): median %.4f s, %.0f messages/s" %
          (statistics.median(t_floor), messages / statistics.median(t_floor)))
    print("  main mode:                            median %.4f s, %.0f messages/s, %.1f us a message" %
          (statistics.median(t_road), rate, 1e6 / rate))
    verdict = []
    if target_ratio is not None:
        verdict.append("target within %.0fx %s" % (target_ratio, "ok" if ratio <= target_ratio else "MISSED"))
    if target_rate is not None:
        verdict.append("target %d messages/s %s" % (target_rate, "ok" if rate >= target_rate else "MISSED"))
    print("  ratio road/floor:                     median %.2fx of %d rounds (%.2f..%.2f)%s" %
          (ratio, rounds, min(ratios), max(ratios), "; " + ", ".join(verdict) if verdict else ""))
    print("  peak resident size of the road:       %.1f MB (target under %.0f MB) %s" %
          (rss / 1024, TARGET_RSS_MB, "ok" if rss / 1024 < TARGET_RSS_MB else "MISSED"))
    sys.stdout.flush()
    return ratio, rate


def sizes_from_argv(default):
    """The area sizes: the second argument, comma-separated, or the default."""
    if len(sys.argv) > 2:
        return [int(s) for s in sys.argv[2].split(",")]
    return default


def kinds_from_argv():
    return sys.argv[3].split(",") if len(sys.argv) > 3 else list(KINDS)
