"""Runs that overlap: two mail scripts starting the program at once.

Their log lines and list lines interleave, whole, and none is lost; two runs
that create the same charter at once both go on.
"""
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import pktwriter as pw  # noqa: E402
from harness import FIXED_CLOCK, NorvoTestCase, Sandbox, cp, main, on_wine  # noqa: E402
from runbytes import CRLF  # noqa: E402

CTL = ("PATH_TO_*.NRV_FILES nrv\r\n"
       "TPL_FILE norvo.tpl\r\n"
       "UPDATE_FILES.BBS Yes\r\n"
       "UPDATE_FAQ_SERVER_CONFIG Yes\r\n"
       "REAL_LIST_FILE areas.lst\r\n"
       "HEADER_OF_LIST lhead.txt\r\n"
       "REAL_CONFIG_FILE faq.cfg\r\n"
       "HEADER_OF_CONFIG chead.txt\r\n"
       "AREA_NAME_LENGTH 10\r\n")

RUNS = 3
PACKETS = 40
PER_PACKET = 10 if on_wine() else 30


def charter(area, n):
    return pw.message(pw.text(area, ["Rule %d." % n, "Be polite."], msgid="2:5020/%d 1" % n),
                      subject="Rules", date="05 Mar 26  08:00:00")


def prepare(box):
    box.write("norvo.ctl", CTL)
    box.write("norvo.tpl", "Rules of @AREATAG\r\n@TEXT\r\n")
    box.write("lhead.txt", "; list\r\n")
    box.write("chead.txt", "; config\r\n")
    box.path("nrv").mkdir()
    for r in range(RUNS):
        d = box.path("in%d" % r)
        d.mkdir()
        for p in range(PACKETS):
            msgs = [charter("R%dN%05d" % (r, p * PER_PACKET + k), k) for k in range(PER_PACKET)]
            (d / ("%08X.PKT" % p)).write_bytes(pw.packet(msgs))
    # A first run compiles the configuration, so the runs below only read it.
    r = box.run("P" + str(box.path("empty")))
    assert r.rc == 0, r
    box.path("norvo.log").unlink()


def start(box, args):
    cmd = [str(box.dir / box.exe_name), *args]
    import os
    wrapper = os.environ.get("NORVO_WRAPPER")
    if wrapper:
        cmd = wrapper.split() + cmd
    env = dict(os.environ, NORVO_TEST_CLOCK=FIXED_CLOCK, LANG="C", LC_ALL="C")
    env.setdefault("WINEDEBUG", "-all")
    return subprocess.Popen(cmd, cwd=str(box.dir), env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def lines(data):
    assert data.endswith(CRLF), data[-200:]
    return sorted(data.split(CRLF)[:-1])


class Overlap(NorvoTestCase):
    def test_three_runs_at_once_keep_every_log_line_whole(self):
        # The same runs one after another give the lines to expect.
        alone = Sandbox(self.profile)
        self.addCleanup(alone.close)
        prepare(alone)
        for r in range(RUNS):
            self.assertEqual(alone.run("Pin%d" % r).rc, 0)
        prepare(self.box)
        procs = [start(self.box, ["Pin%d" % r]) for r in range(RUNS)]
        for p in procs:
            self.assertEqual(p.wait(timeout=600), 0)
        want = lines(alone.read("norvo.log"))
        got = lines(self.box.read("norvo.log"))
        extra = sorted(set(got) - set(want))
        self.assertEqual(len(got), len(want), [l.decode("cp866") for l in extra][:10])
        self.assertEqual(sum(1 for l in got if l.endswith(cp(" добавлен"))), RUNS * PACKETS * PER_PACKET)
        self.assertTrue(got == want, "log lines lost or torn")
        for name in ("nrv/Files.BBS", "areas.lst"):
            a, b = lines(self.box.read(name)), lines(alone.read(name))
            self.assertTrue(a == b, (name, len(a), len(b), sorted(set(a) ^ set(b))[:6]))
        # The configuration was created by one of the runs: its header is its first line.
        a, b = lines(self.box.read("faq.cfg")), lines(alone.read("faq.cfg"))
        self.assertTrue(a == b, ("faq.cfg", len(a), len(b), sorted(set(a) ^ set(b))[:6]))

    def test_two_runs_creating_the_same_charters(self):
        # Both runs bring the same new charters: whichever comes second to a
        # name finds an existing charter and replaces it, as an update.
        prepare(self.box)
        self.box.write("norvo.ctl", CTL + "LOGGING 2\r\n")
        self.box.touch_later("norvo.ctl")
        procs = [start(self.box, ["Pin0"]) for _ in range(2)]
        for p in procs:
            self.assertEqual(p.wait(timeout=600), 0)
        log = self.box.read("norvo.log")
        self.assertEqual(log.count(cp("Ошибка при записи файла")), 0)
        self.assertEqual(log.count(cp("Маленьких неприятностей")), 0)
        total = PACKETS * PER_PACKET
        added = log.count(cp(" добавлен") + CRLF)
        updated = log.count(cp(" обновлен") + CRLF)
        self.assertEqual(added + updated, 2 * total)
        for n in range(0, total, 7):
            tag = "R0N%05d" % n
            self.assertBytes(self.box.read("nrv/%s.NRV" % tag),
                             b"AREA:" + tag.encode() + b"\r\nRules of " + tag.encode()
                             + b"\r\nRule %d.\r\nBe polite.\r\n--- pktwriter\r\n" % (n % PER_PACKET))
        self.assertEqual([p.name for p in self.box.path("nrv").glob("*.tmp")], [])


if __name__ == "__main__":
    main()
