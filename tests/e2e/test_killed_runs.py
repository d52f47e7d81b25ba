"""Runs killed at random moments (SIGKILL) while the message-base road
deletes every message of a Squish area (KILL_MSG ALL): after every kill the
index lists no free frame, the next run finishes what the killed one left
half-done (and says so in the log), and once a run gets to its end the base
is consistent and empty, and every charter of the area was written."""
import os
import random
import signal
import struct
import subprocess
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import sqwriter as sq  # noqa: E402
from harness import FIXED_CLOCK, NorvoTestCase, cp, main, on_wine  # noqa: E402
from test_msgroad import TEMPLATE, body  # noqa: E402

SOH = b"\x01"
MESSAGES = 3000
CHARTER_EVERY = 30
CTL = ("PATH_TO_BASE Smsgs/base\r\n"
       "PATH_TO_*.NRV_FILES nrv\r\n"
       "AREA_NAME_LENGTH 10\r\n"
       "FIND_IT *,*,Rules,*,*\r\n"
       "KILL_MSG ALL\r\n")
MENDED = cp("База сообщений восстановлена после прерванной записи: ")


def area_tag(k):
    return "RU.K%04d" % k


def messages():
    out = []
    for n in range(MESSAGES):
        charter = n % CHARTER_EVERY == 0
        tag = area_tag(n // CHARTER_EVERY) if charter else "RU.CHAT"
        control = SOH + b"AREA:" + tag.encode() + SOH + b"MSGID: 2:5020/1 %08x\0" % n
        text = body("Line one of message %d." % n, "Line two.")
        out.append(sq.message(text, control=control, subj="Rules" if charter else "Hello"))
    return out


def listed_free_frames(directory):
    """Index entries that name a frame of the free chain (or a free frame)."""
    sqd = Path(directory, "base.sqd").read_bytes()
    sqi = Path(directory, "base.sqi").read_bytes()
    bad = []
    for k in range(len(sqi) // 12):
        ofs = struct.unpack_from("<I", sqi, 12 * k)[0]
        if ofs + 28 > len(sqd) or struct.unpack_from("<H", sqd, ofs + 24)[0] != 0:
            bad.append(k)
    return bad


@unittest.skipIf(on_wine(), "signals of the host")
class KilledRuns(NorvoTestCase):
    def start(self):
        e = dict(os.environ)
        e["NORVO_TEST_CLOCK"] = FIXED_CLOCK
        e["LANG"] = e["LC_ALL"] = "C"
        return subprocess.Popen([str(self.box.path(self.box.exe_name))], cwd=str(self.box.dir), env=e,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def test_squish_deletions_survive_kills(self):
        self.box.path("nrv").mkdir()
        self.box.path("msgs").mkdir()
        self.box.write("norvo.tpl", TEMPLATE)
        self.box.write("norvo.ctl", CTL)
        directory = str(self.box.path("msgs"))
        sq.write_base(directory, messages())
        rng = random.Random(2326)
        # How long a whole run takes: the shorter of two (the first one may
        # wait for the program to be read from the disk).
        whole = None
        for _ in range(2):
            t0 = time.monotonic()
            p = self.start()
            p.wait(timeout=300)
            took = time.monotonic() - t0
            whole = took if whole is None else min(whole, took)
            self.assertEqual(p.returncode, 0)
            self.assertEqual(sq.check(directory), [])
            for f in self.box.path("nrv").iterdir():
                f.unlink()
            self.box.path("norvo.sta").unlink()
            sq.write_base(directory, messages())
        # The kills fall within the first half of a run.
        window = whole * 0.5

        kills = mended = 0
        for round_ in range(40):
            if kills >= 80:
                break
            for f in self.box.path("nrv").iterdir():
                f.unlink()
            if self.box.exists("norvo.sta"):
                self.box.path("norvo.sta").unlink()
            sq.write_base(directory, messages())
            for _ in range(60):
                p = self.start()
                time.sleep(rng.uniform(0.0, window))
                if p.poll() is not None:
                    break
                p.send_signal(signal.SIGKILL)
                p.wait()
                kills += 1
                self.assertEqual(listed_free_frames(directory), [], "after kill %d" % kills)
            r = self.box.run(timeout=300)
            self.assertEqual(r.rc, 0, r)
            self.assertEqual(sq.check(directory), [], "round %d" % round_)
            base, msgs = sq.read_base(directory)
            self.assertEqual(msgs, [])
            self.assertEqual(base["NumMsg"], 0)
            # Every charter of the area was written: a message is deleted
            # only after its charter.
            names = [f.name for f in self.box.path("nrv").iterdir() if f.name.endswith(".NRV")]
            self.assertEqual(len(names), MESSAGES // CHARTER_EVERY, "round %d" % round_)
        log = self.box.read("norvo.log")
        mended = log.count(MENDED)
        self.assertGreater(kills, 40)
        sys.stderr.write("%d kills, %d mended openings, a whole run %.2f s\n" % (kills, mended, whole))


class MendedOnOpening(NorvoTestCase):
    def test_a_deletion_stopped_half_way_is_finished_and_logged(self):
        """The index of a deletion stopped right after its first write: the
        entries behind the deleted one moved down, the last one still
        doubled, the chain still through the deleted frame. The next run
        finishes the deletion, says so, and reads the other messages."""
        self.box.path("nrv").mkdir()
        self.box.path("msgs").mkdir()
        self.box.write("norvo.tpl", TEMPLATE)
        self.box.write("norvo.ctl", CTL.replace("KILL_MSG ALL\r\n", ""))
        directory = str(self.box.path("msgs"))
        msgs = messages()[:5]
        sq.write_base(directory, msgs)
        p = self.box.path("msgs/base.sqi")
        raw = p.read_bytes()
        records = [raw[k:k + 12] for k in range(0, len(raw), 12)]
        torn = records[:2] + records[3:] + records[-1:]
        p.write_bytes(b"".join(torn))
        self.assertNotEqual(sq.check(directory), [])
        r = self.box.run()
        self.assertEqual(r.rc, 0, r)
        self.assertEqual(sq.check(directory), [])
        _, held = sq.read_base(directory)
        self.assertEqual([uid for uid, *_ in held], [1, 2, 4, 5])
        where = str(self.box.path("msgs/base"))
        if on_wine():  # the Windows program's name of the same directory
            where = "Z:" + where.replace("/", "\\")
        line = MENDED + where.encode()
        self.assertIn(line, r.console)
        self.assertIn(line, self.box.read("norvo.log"))
        # Once whole, the next run finds nothing to mend.
        r = self.box.run()
        self.assertNotIn(MENDED, r.console)


if __name__ == "__main__":
    main()
