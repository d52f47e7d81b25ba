"""What the benchmarks share: their arguments, a work directory that holds
a copy of the program with its control file and template, the timed run of
a command, and the lines of an ordinary echomail message. Puts tests/e2e on
the path, for the writers of the test fixtures."""
import contextlib
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "e2e"))

# About 1 KB of ordinary text, as twelve lines.
BODY_LINES = ["This is line %02d of an ordinary echomail message, written to fill the" % i
              for i in range(12)]


def args(doc, *defaults):
    """The program's path (the first argument), then the numbers that follow
    it, each of them or its default; the usage when no path is given."""
    if len(sys.argv) < 2:
        raise SystemExit(doc)
    exe = Path(sys.argv[1]).resolve()
    return (exe, *(int(sys.argv[2 + i]) if len(sys.argv) > 2 + i else d for i, d in enumerate(defaults)))


@contextlib.contextmanager
def work_dir(exe, ctl=None, tpl=None, dirs=()):
    """A temporary directory with the program copied in as "norvo", the
    directories named, and the control file and template when given."""
    with tempfile.TemporaryDirectory(prefix="norvo-bench-") as tmp:
        work = Path(tmp)
        shutil.copy2(exe, work / "norvo")
        for d in dirs:
            (work / d).mkdir()
        if ctl is not None:
            (work / "norvo.ctl").write_bytes(ctl)
        if tpl is not None:
            (work / "norvo.tpl").write_bytes(tpl)
        yield work


def run_timed(cmd, cwd):
    """Wall time of one run; a run that fails ends the benchmark."""
    t0 = time.perf_counter()
    rc = subprocess.call(cmd, cwd=cwd, stdin=subprocess.DEVNULL,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    dt = time.perf_counter() - t0
    if rc != 0:
        raise SystemExit("%s ended with %d" % (cmd[0], rc))
    return dt
