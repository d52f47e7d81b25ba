"""Runs that overlap: mail scripts starting the program at once.

Their log lines and list lines interleave, whole, and none is lost; two runs
that create the same charter at once both go on; eight runs at once, each
with areas of its own and areas that all of them bring, sorting and cutting
the lists at their ends, leave one line in each list and one record in the
statistics file per area, round after round.
"""
import os
import subprocess
import sys
import time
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


# Eight runs started a few milliseconds apart, each with 150 areas of its
# own and 40 that all of them bring; the races are rare, so many rounds.
CROWD = 8
OWN = 150
SHARED = 40
ROUNDS = 2 if on_wine() else 80
CROWD_CTL = CTL + "SORT_FILES.BBS Yes\r\nSORT_FAQ_SERVER_LIST Yes\r\n"


def prepare_crowd(box, cut):
    box.write("norvo.ctl", CROWD_CTL + ("CUT_FAQ_SERVER_LIST Yes\r\nFAQ_LENGTH 100\r\n" if cut else ""))
    box.write("norvo.tpl", "Rules of @AREATAG\r\n@TEXT\r\n")
    box.write("lhead.txt", "; list\r\n")
    box.write("chead.txt", "; config\r\n")
    box.path("nrv").mkdir()
    shared = [charter("SHARE%03d" % k, k) for k in range(SHARED)]
    for r in range(CROWD):
        own = [charter("R%dN%05d" % (r, k), k) for k in range(OWN)]
        msgs = own[:OWN // 2] + shared + own[OWN // 2:]
        d = box.path("in%d" % r)
        d.mkdir()
        for p in range(0, len(msgs), 19):
            (d / ("%08X.PKT" % p)).write_bytes(pw.packet(msgs[p:p + 19]))
    r = box.run("P" + str(box.path("empty")))
    assert r.rc == 0, r


def crowd_faults(box, cut):
    """What a round left wrong: a list for every file, empty when all is well."""
    faults = []
    areas = sorted(["R%dN%05d" % (r, k) for r in range(CROWD) for k in range(OWN)] +
                   ["SHARE%03d" % k for k in range(SHARED)])
    upper = sorted(a.upper() for a in areas)

    def compare(what, got, want):
        if got != want:
            faults.append("%s: %d lines for %d areas, missing %s, twice %s" % (
                what, len(got), len(want), sorted(set(want) - set(got))[:5],
                sorted({a for a in got if got.count(a) > 1})[:5]))

    files = box.read("nrv/Files.BBS").split(CRLF)
    if files[-1] != b"":
        faults.append("Files.BBS does not end with a line end")
    compare("Files.BBS", sorted(l.split()[1].decode() for l in files[:-1]), areas)
    for name, head in (("areas.lst", b"; list"), ("faq.cfg", b"; config")):
        ls = box.read(name).split(CRLF)[:-1]
        if ls.count(head) != 1:
            faults.append("%s: header line %d times" % (name, ls.count(head)))
        pieces = [l for l in ls if l.startswith(b"%LIST")]
        if len(pieces) != len(set(pieces)) or (cut and name == "faq.cfg" and not pieces):
            faults.append("%s: %%LIST lines %s" % (name, pieces))
        compare(name, sorted(l.split()[0].decode() for l in ls if l != head and l not in pieces), upper)
    sta = box.read("norvo.sta")
    if len(sta) % 62:
        faults.append("norvo.sta: %d bytes" % len(sta))
    compare("norvo.sta", sorted(sta[i:i + 40].split(b"\0")[0].decode() for i in range(0, len(sta), 62)), areas)
    return faults


class Crowd(NorvoTestCase):
    def test_eight_runs_at_once_keep_one_line_and_record_per_area(self):
        bad = []
        for n in range(ROUNDS):
            box = Sandbox(self.profile)
            try:
                cut = n % 2 == 1
                prepare_crowd(box, cut)
                procs = []
                for r in range(CROWD):
                    procs.append(start(box, ["Pin%d" % r]))
                    time.sleep(0.003)
                rcs = [p.wait(timeout=600) for p in procs]
                faults = crowd_faults(box, cut)
                if any(rcs):
                    faults.insert(0, "exit codes %s" % rcs)
                if faults:
                    bad.append("round %d: %s" % (n, "; ".join(faults)))
            finally:
                box.close()
        self.assertEqual(bad, [], "%d of %d rounds" % (len(bad), ROUNDS))


if __name__ == "__main__":
    main()
