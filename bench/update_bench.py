#!/usr/bin/env python3
"""Charter updates: the cost of one charter against the floor of a safe
replace, both measured in this run on the same file system.

Generates packets that carry one charter for each of a set of areas (the
first run creates the charters; the timed runs find every one of them and
replace it: an update), and times the main mode over them against the
benchmark's own floor program (bench/charter_floor.cpp: create a temporary
file exclusively, write, close, rename over the old file, rewrite one
statistics record) over as many charters of the same size in a directory of
its own. A rename over an old file costs more the older that file is (its
blocks are freed, and on some file systems discarded), so the two are timed
in turn, each round replacing the files of its own previous round: both
replace files of the same age. Prints the best of the rounds of each per
charter and their ratio (the target is judged on it), the ratio of each
round to the floor round that follows it with their median (how steady the
machine was); with strace installed, also the system calls per charter.

Usage: update_bench.py path/to/norvo [charters] [packets] [path/to/charter_floor]
(the floor program is looked for beside norvo, in bench/, by default)
"""
import shutil
import subprocess
import sys
from pathlib import Path

from benchrun import args, run_timed, work_dir  # noqa: E402  (puts tests/e2e on the path)
import pktwriter  # noqa: E402

TARGET_RATIO = 1.3
ROUNDS = 9
BODY = ["Rule %d of this area: be polite, quote little and stay on topic here." % i for i in range(4)]


def make_inbound(indir, charters, packets):
    per = charters // packets
    n = 0
    for p in range(packets):
        msgs = []
        for _ in range(per):
            body = pktwriter.text("B%06d" % n, BODY, msgid="2:5020/%d 1" % (n % 3000),
                                  pid="pktwriter 1.0", origin="A node (2:5020/1)",
                                  seenby="5020/1 2 3", path="5020/1")
            msgs.append(pktwriter.message(body, fromname="Moderator", subject="Rules"))
            n += 1
        (indir / ("%08X.PKT" % p)).write_bytes(pktwriter.packet(msgs))
    return n


def syscalls(cmd, cwd):
    """(all, file-status) system calls of one run, or None without strace."""
    if not shutil.which("strace"):
        return None
    out = subprocess.run(["strace", "-f", "-c", "-o", "/dev/stdout", *cmd], cwd=cwd,
                         stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL).stdout.decode()
    total = stat = 0
    for line in out.splitlines():
        f = line.split()
        if len(f) >= 5 and f[3].isdigit():
            name = f[-1]
            if name == "total":
                continue
            total += int(f[3])
            if "stat" in name:
                stat += int(f[3])
    return total, stat


def main():
    exe, charters, packets = args(__doc__, 5000, 50)
    floor = Path(sys.argv[4]).resolve() if len(sys.argv) > 4 else exe.parent / "bench" / "charter_floor"
    if not floor.exists():
        raise SystemExit("no floor program at %s" % floor)
    ctl = (b"PATH_TO_BASE Pin\r\nPATH_TO_*.NRV_FILES nrv\r\nTPL_FILE norvo.tpl\r\n"
           b"UPDATE_FILES.BBS Yes\r\nFIND_IT *,*,Rules,*,*\r\n")
    tpl = b"Rules of @AREATAG by @FROMNAME (@FROMADDR)\r\n@TEXT\r\n"
    with work_dir(exe, ctl, tpl, ("in", "nrv", "floor")) as work:
        n = make_inbound(work / "in", charters, packets)
        norvo = [str(work / "norvo")]
        run_timed(norvo, work)  # creates the charters
        sizes = [p.stat().st_size for p in (work / "nrv").glob("*.NRV")]
        size = sum(sizes) // max(1, len(sizes))
        floor_cmd = [str(floor), str(work / "floor"), str(n), str(size)]

        def floor_round():
            out = subprocess.run(floor_cmd, stdout=subprocess.PIPE, check=True).stdout
            return float(out.split()[0])

        floor_round()  # creates the floor's files
        run_timed(norvo, work)  # warm
        floor_round()
        t_run = t_floor = float("inf")
        paired = []
        for _ in range(ROUNDS):
            r = run_timed(norvo, work)
            f = floor_round()
            t_run = min(t_run, r)
            t_floor = min(t_floor, f)
            paired.append(r / f if f > 0 else float("inf"))
        paired.sort()
        calls = syscalls(norvo, work)
    per_run = t_run / n * 1e6
    per_floor = t_floor / n * 1e6
    ratio = per_run / per_floor if per_floor > 0 else float("inf")
    print("load: %d charters in %d packets, every one an update; charter %d bytes" % (n, packets, size))
    print("main mode (warm):   %.1f us per charter" % per_run)
    print("floor (same run):   %.1f us per charter" % per_floor)
    print("ratio:              %.2fx (target within %.1fx) %s" %
          (ratio, TARGET_RATIO, "ok" if ratio <= TARGET_RATIO else "MISSED"))
    print("ratio of each round to the floor round after it: %s (median %.2fx)" %
          (" ".join("%.2f" % x for x in paired), paired[len(paired) // 2]))
    if calls:
        print("system calls:       %.1f per charter (%.1f file-status)" % (calls[0] / n, calls[1] / n))


if __name__ == "__main__":
    main()
