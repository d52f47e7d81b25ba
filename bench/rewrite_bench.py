#!/usr/bin/env python3
"""REWRITE over 1,000 and 10,000 generated charter files.

Each charter file carries a name that the naming type (CRC-32 names) does
not give it, so REWRITE renames every one, looks its area up in an echo list
of a fixed size (500 areas, so the lookup costs the same at both sizes) and
adds its lines to Files.BBS and the FAQ-server list and configuration, which
it rebuilds from scratch. The renaming runs start from a fresh directory;
then the same directory is rewritten again, where every file already has
its name. Prints, for both, the time of each size, the cost per file and
the ratio of the per-file costs (target: within 1.5x).

Usage: rewrite_bench.py path/to/norvo [small] [large]
"""
import shutil
import subprocess
import time

from benchrun import args, work_dir

TARGET_RATIO = 1.5
LISTED = 500  # areas of the echo list
RUNS = 3

CTL = (b"PATH_TO_*.NRV_FILES nrv\r\n"
       b"NRV_NAME_TYPE 1\r\n"
       b"UPDATE_FILES.BBS Yes\r\n"
       b"UPDATE_FAQ_SERVER_CONFIG Yes\r\n"
       b"REAL_LIST_FILE faq.lst\r\n"
       b"HEADER_OF_LIST lhead.txt\r\n"
       b"REAL_CONFIG_FILE faq.cfg\r\n"
       b"HEADER_OF_CONFIG chead.txt\r\n"
       b"SAMPLE_FOR_LIST_FILE {AREA} {MNAME}\r\n"
       b"ECHO_LIST elist.lst\r\n")

BODY = b"".join(b"Rule %02d of this area: be polite and stay on topic.\r\n" % i for i in range(20))


def tag(i):
    return b"BENCH.AREA.%05d" % i


def prepare(work, files):
    nrv = work / "nrv"
    if nrv.exists():
        shutil.rmtree(nrv)
    nrv.mkdir()
    for i in range(files):
        (nrv / ("C%07d.NRV" % i)).write_bytes(b"AREA:" + tag(i) + b"\r\n" + BODY)


def run_once(work, files, fresh=True):
    if fresh:
        prepare(work, files)
    t0 = time.perf_counter()
    proc = subprocess.run([str(work / "norvo"), "REWRITE"], cwd=work, stdin=subprocess.DEVNULL,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    dt = time.perf_counter() - t0
    if proc.returncode != 0:
        raise SystemExit("norvo REWRITE ended with %d" % proc.returncode)
    lines = (work / "nrv" / "Files.BBS").read_bytes().count(b"\r\n")
    if lines != files:
        raise SystemExit("Files.BBS holds %d lines for %d files" % (lines, files))
    return dt


def measure(work, files):
    """Best time of fresh runs (every file renamed), then best time of runs
    over the same directory again (every file already named)."""
    renaming = min(run_once(work, files) for _ in range(RUNS))
    named = min(run_once(work, files, fresh=False) for _ in range(RUNS))
    return renaming, named


def report(label, small, large, t_small, t_large):
    per_small = t_small / small * 1e6
    per_large = t_large / large * 1e6
    ratio = per_large / per_small if per_small > 0 else float("inf")
    print(label)
    print("  %6d files: %.3f s, %.1f us per file" % (small, t_small, per_small))
    print("  %6d files: %.3f s, %.1f us per file" % (large, t_large, per_large))
    print("  per-file ratio: %.2fx (target within %.1fx) %s" %
          (ratio, TARGET_RATIO, "ok" if ratio <= TARGET_RATIO else "MISSED"))


def main():
    exe, small, large = args(__doc__, 1_000, 10_000)
    with work_dir(exe, CTL) as work:
        (work / "lhead.txt").write_bytes(b"; FAQ-server list\r\n")
        (work / "chead.txt").write_bytes(b"; FAQ-server configuration\r\n")
        (work / "elist.lst").write_bytes(b"".join(
            b"Norm,%s,Area %d,Keeper %d,2:5020/%d,,\r\n" % (tag(i * 7), i, i, i + 1)
            for i in range(LISTED)))
        run_once(work, 100)  # compiles the configuration and the echo-list index
        small_times = measure(work, small)
        large_times = measure(work, large)
    print("REWRITE, %d listed areas, best of %d runs each" % (LISTED, RUNS))
    report("every file renamed:", small, large, small_times[0], large_times[0])
    report("every file already named:", small, large, small_times[1], large_times[1])

if __name__ == "__main__":
    main()
