#!/usr/bin/env python3
"""The main job on the bundled example.

Builds an inbound directory with a few packets (by the project's own packet
writer), copies the norvo executable and the example's control file,
template and echo list into a fresh work directory, runs the main job there
and shows what it produced: the console, the charter files, Files.BBS and
the log.

Usage: demo.py path/to/norvo [work-directory]
"""
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests" / "e2e"))
import pktwriter as pw  # noqa: E402


def inbound(indir):
    """Two packets: charters, a reply, a robot's message and a bad packet."""
    news = pw.text("RU.FIDONET.NEWS", [
        "1. Post news only.",
        "2. Quote no more than needed.",
        "3. Discussions go to RU.FIDONET.TALK.",
    ], msgid="2:5020/2 5f3a0001", pid="pktwriter 1", tear="--- pktwriter",
        origin="News desk (2:5020/2)", seenby="5020/1 2", path="5020/2")
    general = pw.text("SU.GENERAL", [
        "Be polite.",
        "No commercial messages.",
    ], msgid="2:5020/1 5f3a0002", tear="---", origin="Keeper's node (2:5020/1)",
        seenby="5020/1 2", path="5020/1")
    reply = pw.text("SU.GENERAL", ["I agree with the rules."], msgid="2:5020/9 5f3a0003",
                    tear="---", seenby="5020/1 2")
    spam = pw.text("EXAMPLE.TEST", ["Buy now!"], msgid="2:5020/66 5f3a0004", tear="---")
    unlisted = pw.text("LOCAL.CHAT", ["Rules: keep it friendly."], msgid="2:5020/7 5f3a0005")
    (indir / "0001A2B3.PKT").write_bytes(pw.packet([
        pw.message(news, fromname="News Editor", toname="All", subject="Rules of the area",
                   date="05 Mar 26  08:15:00"),
        pw.message(reply, fromname="A Reader", toname="Area Keeper", subject="Re: Rules",
                   date="05 Mar 26  08:20:00"),
        pw.message(spam, fromname="Spam Robot", toname="All", subject="Rules? Offers!",
                   date="05 Mar 26  08:21:00"),
    ], orig=(2, 5020, 1, 0), dest=(2, 5020, 100, 0)))
    (indir / "0001A2B4.PKT").write_bytes(pw.packet([
        pw.message(general, fromname="Area Keeper", toname="All", subject="Charter",
                   date="05 Mar 26  09:00:00"),
        pw.message(unlisted, fromname="Local Host", toname="All", subject="RULES",
                   date="05 Mar 26  09:05:00"),
    ], orig=(2, 5020, 1, 0), dest=(2, 5020, 100, 1)))
    (indir / "BROKEN.PKT").write_bytes(pw.packet([], ptype=3))


def show(title, data):
    print("=" * 78)
    print(title)
    print("-" * 78)
    text = data.decode("cp866", "replace").replace("\r\n", "\n")
    print(text.rstrip("\n"))


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    exe = Path(sys.argv[1]).resolve()
    if not exe.exists():
        raise SystemExit("no executable at %s (build it first)" % exe)
    keep = len(sys.argv) > 2
    work = Path(sys.argv[2]) if keep else Path(tempfile.mkdtemp(prefix="norvo-demo-"))
    try:
        if work.exists() and keep:
            shutil.rmtree(work)
        work.mkdir(parents=True, exist_ok=True)
        name = "norvo.exe" if exe.suffix.lower() == ".exe" else "norvo"
        shutil.copy2(exe, work / name)
        for f in ("norvo.ctl", "norvo.tpl", "echoes.lst"):
            shutil.copy2(HERE / f, work / f)
        (work / "inbound").mkdir()
        (work / "charters").mkdir()
        inbound(work / "inbound")
        # The shipped program on the real clock: only the two stamps of the
        # log carry the time of the run.
        proc = subprocess.run([str(work / name)], cwd=work, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        show("console of `norvo` (exit code %d)" % proc.returncode, proc.stderr)
        for f in sorted((work / "charters").iterdir()):
            if f.name.upper() != "FILES.BBS":
                show("charter file charters/" + f.name, f.read_bytes())
        for f in sorted((work / "charters").iterdir()):
            if f.name.upper() == "FILES.BBS":
                show("charters/" + f.name, f.read_bytes())
        show("norvo.log", (work / "norvo.log").read_bytes())
        print("=" * 78)
        print("work directory: %s%s" % (work, "" if keep else " (removed)"))
        return proc.returncode
    finally:
        if not keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
