#!/usr/bin/env python3
"""Main mode over a large inbound, against a raw read of the same bytes.

Generates 100,000 echomail messages in 100 packets (about 1 KB of text
each, with MSGID, PID, SEEN-BY and PATH lines; 2% of them charters), then
times `dd bs=4096 of=/dev/null` over the same bytes and the main mode over
the packets, both warm, and prints both figures, the ratio and the peak
resident size of the main mode; then the scan alone (masks that accept no
message), timed in turn with dd over the same bytes.

Usage: mainmode_bench.py path/to/norvo [messages] [packets]
"""
import os
import subprocess

from benchrun import BODY_LINES, args, run_timed, work_dir  # noqa: E402  (puts tests/e2e on the path)
import pktwriter  # noqa: E402

TARGET_RATIO = 5.0
TARGET_SCAN_RATIO = 2.5
SCAN_ROUNDS = 5
TARGET_RSS_MB = 16.0
AREAS = 100

BODY = BODY_LINES


def make_inbound(indir, messages, packets):
    per = messages // packets
    n = 0
    total = 0
    for p in range(packets):
        msgs = []
        for k in range(per):
            charter = n % 50 == 7  # 2% of the messages, spread over all areas
            area = "BENCH.%03d" % ((n // 50) % AREAS if charter else n % AREAS)
            subject = "Rules" if charter else "Re: topic %d" % (n % 977)
            body = pktwriter.text(
                area, BODY,
                msgid="2:5020/%d.%d %08x" % (n % 3000, n % 7, n),
                pid="pktwriter 1.0",
                tear="--- pktwriter",
                origin="A benchmark node (2:5020/%d)" % (n % 3000),
                seenby="5020/1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24",
                path="5020/1 2 3")
            body += b"SEEN-BY: 5030/1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21\r"
            msgs.append(pktwriter.message(body, fromname="Poster %d" % (n % 500),
                                          subject=subject))
            n += 1
        data = pktwriter.packet(msgs, orig=(2, 5020, 1, 0), dest=(2, 5020, 2, 0))
        (indir / ("%08X.PKT" % p)).write_bytes(data)
        total += len(data)
    return n, total


TIME = "/usr/bin/time"


def peak_rss_kb(cmd, cwd):
    """Peak resident size of one run, measured by time(1) around the exec'd
    program itself (a fork of this interpreter would count its own pages)."""
    if not os.path.exists(TIME):
        return None
    out = subprocess.run([TIME, "-f", "%M", "-o", "/dev/stdout", *cmd], cwd=cwd,
                         stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, check=True).stdout
    return int(out.split()[-1])


def main():
    exe, messages, packets = args(__doc__, 100_000, 100)
    ctl = (b"PATH_TO_BASE Pin\r\n"
           b"PATH_TO_*.NRV_FILES nrv\r\n"
           b"TPL_FILE norvo.tpl\r\n"
           b"UPDATE_FILES.BBS Yes\r\n"
           b"FIND_IT *,*,Rules,*,*\r\n")
    tpl = (b"; charter template\r\nArea @AREATAG, from @FROMNAME (@FROMADDR)\r\n\r\n@TEXT\r\n"
           b"--\r\n@ISNEW\r\n")
    with work_dir(exe, ctl, tpl, ("in", "nrv")) as work:
        n, total = make_inbound(work / "in", messages, packets)
        raw = work / "all.bytes"
        with open(raw, "wb") as out:
            for p in sorted((work / "in").glob("*.PKT")):
                out.write(p.read_bytes())
        dd = ["dd", "if=" + str(raw), "bs=4096", "of=/dev/null"]
        run_timed(dd, work)  # warm
        t_dd = min(run_timed(dd, work) for _ in range(3))
        run_timed([str(work / "norvo")], work)  # warm; the charters exist afterwards
        t_main = min(run_timed([str(work / "norvo")], work) for _ in range(3))
        rss = peak_rss_kb([str(work / "norvo")], work)
        charters = len(list((work / "nrv").glob("*.NRV")))
        # The scan alone: masks that accept none of the messages.
        ctl = (work / "norvo.ctl").read_bytes().replace(b"FIND_IT *,*,Rules,*,*", b"FIND_IT *,*,No such subject,*,*")
        (work / "norvo.ctl").write_bytes(ctl)
        st = (work / "norvo.ctl").stat()
        os.utime(work / "norvo.ctl", (st.st_atime + 4, st.st_mtime + 4))
        run_timed([str(work / "norvo")], work)  # warm, and the configuration compiled
        # The scan and dd in turn, so that both meet the same load of the
        # machine; the best of each.
        t_scan = t_scan_dd = float("inf")
        for _ in range(SCAN_ROUNDS):
            t_scan = min(t_scan, run_timed([str(work / "norvo")], work))
            t_scan_dd = min(t_scan_dd, run_timed(dd, work))
        raw.unlink()
        rss_scan = peak_rss_kb([str(work / "norvo")], work)
    ratio = t_main / t_dd if t_dd > 0 else float("inf")
    print("inbound: %d messages in %d packets, %.1f MB; %d charter files" %
          (n, packets, total / 1e6, charters))
    print("dd bs=4096 (warm):  %.3f s" % t_dd)
    print("main mode (warm):   %.3f s" % t_main)
    print("ratio:              %.2fx (target within %.0fx) %s" %
          (ratio, TARGET_RATIO, "ok" if ratio <= TARGET_RATIO else "MISSED"))
    scan = t_scan / t_scan_dd if t_scan_dd > 0 else float("inf")
    print("scan only (warm):   %.3f s, %.2fx of dd (%.3f s in turn with it; target within %.1fx) %s" %
          (t_scan, scan, t_scan_dd, TARGET_SCAN_RATIO, "ok" if scan <= TARGET_SCAN_RATIO else "MISSED"))
    if rss_scan is not None:
        print("scan peak resident: %.1f MB" % (rss_scan / 1024.0))
    if rss is None:
        print("peak resident size: not measured (no %s)" % TIME)
    else:
        rss_mb = rss / 1024.0
        print("peak resident size: %.1f MB (target under %.0f MB) %s" %
              (rss_mb, TARGET_RSS_MB, "ok" if rss_mb < TARGET_RSS_MB else "MISSED"))


if __name__ == "__main__":
    main()
