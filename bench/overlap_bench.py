#!/usr/bin/env python3
"""Runs that overlap: what taking turns at the lists and the statistics file
costs per charter.

Eight inbounds, each with 150 areas of its own and 40 that all of them
bring, all charters new, with Files.BBS and the FAQ-server list kept and
sorted. Each round times the eight runs one after another (no run waits for
another) and then, in a fresh directory, the eight runs started a few
milliseconds apart (their appends and sorts take turns); both in turn, so
both meet the same load of the machine. Prints the median of the rounds per
charter for each, their ratio, and whether every area ended with one line
in each list and one statistics record.

Usage: overlap_bench.py path/to/norvo [rounds]
"""
import subprocess
import time

import benchrun
import pktwriter  # noqa: E402 (tests/e2e, put on the path by benchrun)

RUNS, OWN, SHARED = 8, 150, 40
CTL = (b"PATH_TO_*.NRV_FILES nrv\r\nTPL_FILE norvo.tpl\r\nUPDATE_FILES.BBS Yes\r\nSORT_FILES.BBS Yes\r\n"
       b"UPDATE_FAQ_SERVER_CONFIG Yes\r\nREAL_LIST_FILE areas.lst\r\nHEADER_OF_LIST lhead.txt\r\n"
       b"REAL_CONFIG_FILE faq.cfg\r\nHEADER_OF_CONFIG chead.txt\r\nSORT_FAQ_SERVER_LIST Yes\r\n"
       b"AREA_NAME_LENGTH 10\r\n")
TPL = b"Rules of @AREATAG\r\n@TEXT\r\n"


def charter(area, n):
    return pktwriter.message(pktwriter.text(area, ["Rule %d." % n, "Be polite."], msgid="2:5020/%d 1" % n),
                             subject="Rules", date="05 Mar 26  08:00:00")


def prepare(work):
    (work / "lhead.txt").write_bytes(b"; list\r\n")
    (work / "chead.txt").write_bytes(b"; config\r\n")
    shared = [charter("SHARE%03d" % k, k) for k in range(SHARED)]
    for r in range(RUNS):
        own = [charter("R%dN%05d" % (r, k), k) for k in range(OWN)]
        msgs = own[:OWN // 2] + shared + own[OWN // 2:]
        d = work / ("in%d" % r)
        d.mkdir()
        for p in range(0, len(msgs), 19):
            (d / ("%08X.PKT" % p)).write_bytes(pktwriter.packet(msgs[p:p + 19]))
    benchrun.run_timed([str(work / "norvo"), "P" + str(work / "empty")], work)  # compiles the configuration


def start(work, r):
    return subprocess.Popen([str(work / "norvo"), "Pin%d" % r], cwd=work, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def whole(work):
    """True when every area has one line in each list and one record."""
    areas = sorted(["R%dN%05d" % (r, k) for r in range(RUNS) for k in range(OWN)] +
                   ["SHARE%03d" % k for k in range(SHARED)])
    files = sorted(l.split()[1].decode() for l in (work / "nrv" / "Files.BBS").read_bytes().split(b"\r\n")[:-1])
    lst = sorted(l.split()[0].decode() for l in (work / "areas.lst").read_bytes().split(b"\r\n")[1:-1])
    sta = (work / "norvo.sta").read_bytes()
    recs = sorted(sta[i:i + 40].split(b"\0")[0].decode() for i in range(0, len(sta), 62))
    return files == areas and lst == areas and recs == areas and len(sta) % 62 == 0


def one_round(exe, overlapping):
    with benchrun.work_dir(exe, CTL, TPL, dirs=("nrv", "empty")) as work:
        prepare(work)
        t0 = time.perf_counter()
        if overlapping:
            procs = []
            for r in range(RUNS):
                procs.append(start(work, r))
                time.sleep(0.003)
            rcs = [p.wait() for p in procs]
        else:
            rcs = [start(work, r).wait() for r in range(RUNS)]
        dt = time.perf_counter() - t0
        return dt, not any(rcs) and whole(work)


def main():
    exe, rounds = benchrun.args(__doc__, 15)
    charters = RUNS * (OWN + SHARED)
    alone, crowd, bad = [], [], 0
    for _ in range(rounds):
        t, ok = one_round(exe, False)
        alone.append(t)
        bad += not ok
        t, ok = one_round(exe, True)
        crowd.append(t)
        bad += not ok
    alone.sort()
    crowd.sort()
    a = alone[len(alone) // 2] / charters * 1e6
    c = crowd[len(crowd) // 2] / charters * 1e6
    print("load: %d runs of %d charters each (%d areas all of them bring), all new, lists sorted" %
          (RUNS, OWN + SHARED, SHARED))
    print("one after another: %.1f us per charter (median of %d rounds)" % (a, rounds))
    print("overlapping:       %.1f us per charter (wall time of the eight)" % c)
    print("ratio:             %.2fx" % (c / a if a > 0 else float("inf")))
    print("rounds that lost or doubled a line or record, or failed: %d of %d" % (bad, 2 * rounds))


if __name__ == "__main__":
    main()
