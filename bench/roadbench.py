"""The measurement that the benchmarks of the message-base road share: the
main mode over a generated area (messages of about 1 KB of text each, with
masks that accept none of them) against `dd bs=4096 of=/dev/null` over the
area's files, both warm, in the same run; it prints messages per second of
both and their ratio."""
from benchrun import BODY_LINES, args, run_timed, work_dir

# The areas the messages are spread over, and about 1 KB of ordinary text.
AREAS = 100
BODY = "".join(line + "\r" for line in BODY_LINES)


def measure(label, exe, ident, make_area, files, messages, target):
    """Writes the area with make_area(directory, messages) into "area/", runs
    the main mode on the area identifier `ident` with masks that accept no
    message, and prints both rates and their ratio against the target."""
    ctl = (b"PATH_TO_BASE " + ident.encode() + b"\r\n"
           b"PATH_TO_*.NRV_FILES nrv\r\n"
           b"FIND_IT *,*,Rules,*,*\r\n")
    with work_dir(exe, ctl, b"Area @AREATAG\r\n@TEXT\r\n", ("area", "nrv")) as work:
        make_area(work / "area", messages)
        paths = [work / "area" / f for f in files]
        size = sum(f.stat().st_size for f in paths)
        dd = ["sh", "-c", " && ".join("dd if=%s bs=4096 of=/dev/null 2>/dev/null" % f for f in paths)]
        run_timed(dd, work)  # warm
        t_dd = min(run_timed(dd, work) for _ in range(5))
        run_timed([str(work / "norvo")], work)  # warm
        t_main = min(run_timed([str(work / "norvo")], work) for _ in range(5))
        charters = len(list((work / "nrv").glob("*.NRV")))
    ratio = t_main / t_dd if t_dd > 0 else float("inf")
    print("%s: %d messages, %.1f MB; %d charter files" % (label, messages, size / 1e6, charters))
    print("dd bs=4096 (warm):  %.3f s, %.0f messages/s" % (t_dd, messages / t_dd))
    print("main mode (warm):   %.3f s, %.0f messages/s" % (t_main, messages / t_main))
    print("ratio:              %.2fx (target within %.0fx) %s" %
          (ratio, target, "ok" if ratio <= target else "MISSED"))


def main(doc, default_messages, target, areas):
    """The command line of a road benchmark: each of `areas`, (label,
    identifier, make_area, files), measured against the target ratio."""
    exe, messages = args(doc, default_messages)
    for label, ident, make_area, files in areas:
        measure(label, exe, ident, make_area, files, messages, target)
