"""Runs killed at random moments (SIGKILL) while the message-base road
deletes every message of an area (KILL_MSG ALL):
- Squish: after every kill the index lists no free frame, the next run
  finishes what the killed one left half-done (and says so in the log), and
  once a run gets to its end the base is consistent and empty;
- JAM: once a run gets to its end, ActiveMsgs counts the messages that are
  left (none);
and every charter of the area was written."""
import random
import signal
import struct
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import jamwriter as jam  # noqa: E402
import sqwriter as sq  # noqa: E402
from harness import NorvoTestCase, cp, main, on_wine  # noqa: E402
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


def kinds():
    """(number, area tag, subject) of each message: every 30th a charter."""
    for n in range(MESSAGES):
        charter = n % CHARTER_EVERY == 0
        yield n, area_tag(n // CHARTER_EVERY) if charter else "RU.CHAT", "Rules" if charter else "Hello"


def messages():
    out = []
    for n, tag, subj in kinds():
        control = SOH + b"AREA:" + tag.encode() + SOH + b"MSGID: 2:5020/1 %08x\0" % n
        text = body("Line one of message %d." % n, "Line two.")
        out.append(sq.message(text, control=control, subj=subj))
    return out


def jam_messages():
    return [jam.message(body("Line one of message %d." % n, "Line two."), subj=subj,
                        kludges=[(jam.SUB_KLUDGE, "AREA:" + tag), (jam.SUB_MSGID, "2:5020/1 %08x" % n)])
            for n, tag, subj in kinds()]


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


def jam_counts(directory):
    """ActiveMsgs and the messages an index record in use leads to whose
    header is not deleted. (A kill between the header and the index record
    of a deletion leaves a record in use before a deleted header: readers
    pass over it as deleted.)"""
    base, msgs = jam.read_base(directory)
    live = sum(1 for _, (crc, ofs), f, _, _ in msgs
               if f is not None and crc != 0xFFFFFFFF and not f["Attribute"] & jam.ATTR_DELETED)
    return base["ActiveMsgs"], live


@unittest.skipIf(on_wine(), "signals of the host")
class KilledRuns(NorvoTestCase):
    def start(self):
        return self.box.start(output=False).proc

    def kill_loop(self, ident, write_base, after_kill, after_round):
        """Rounds of runs killed at random moments until one gets to its end,
        each over a new area; about 80 kills. The number of kills and of
        openings the log says mended is returned."""
        self.box.path("nrv").mkdir()
        self.box.path("msgs").mkdir()
        self.box.write("norvo.tpl", TEMPLATE)
        self.box.write("norvo.ctl", CTL.replace("Smsgs/base", ident))
        directory = str(self.box.path("msgs"))
        rng = random.Random(2326)

        def fresh():
            for f in self.box.path("nrv").iterdir():
                f.unlink()
            if self.box.exists("norvo.sta"):
                self.box.path("norvo.sta").unlink()
            write_base(directory)

        # How long a whole run takes: the shorter of two (the first one may
        # wait for the program to be read from the disk).
        whole = None
        for _ in range(2):
            fresh()
            t0 = time.monotonic()
            p = self.start()
            p.wait(timeout=300)
            took = time.monotonic() - t0
            whole = took if whole is None else min(whole, took)
            self.assertEqual(p.returncode, 0)
            after_round(directory, "a whole run")
        # The kills fall within the first half of a run. A first run of a
        # round that ends before its kill did the whole area in less time
        # than that (the machine is less busy than when it was timed), so
        # the window narrows to half of it.
        window = whole * 0.5
        kills = 0
        for round_ in range(120):
            if kills >= 80:
                break
            fresh()
            for attempt in range(60):
                t0 = time.monotonic()
                p = self.start()
                time.sleep(rng.uniform(0.0, window))
                if p.poll() is not None:
                    if attempt == 0:
                        window = min(window, (time.monotonic() - t0) * 0.5)
                    break
                p.send_signal(signal.SIGKILL)
                p.wait()
                kills += 1
                after_kill(directory, "after kill %d" % kills)
            r = self.box.run(timeout=300)
            self.assertEqual(r.rc, 0, r)
            after_round(directory, "round %d" % round_)
            # Every charter of the area was written: a message is deleted
            # only after its charter.
            names = [f.name for f in self.box.path("nrv").iterdir() if f.name.endswith(".NRV")]
            self.assertEqual(len(names), MESSAGES // CHARTER_EVERY, "round %d" % round_)
        self.assertGreater(kills, 40)
        mended = self.box.read("norvo.log").count(MENDED)
        sys.stderr.write("%d kills, %d mended openings, a whole run %.2f s\n" % (kills, mended, whole))
        return kills, mended

    def test_squish_deletions_survive_kills(self):
        def after_kill(directory, when):
            self.assertEqual(listed_free_frames(directory), [], when)

        def after_round(directory, when):
            self.assertEqual(sq.check(directory), [], when)
            base, msgs = sq.read_base(directory)
            self.assertEqual(msgs, [], when)
            self.assertEqual(base["NumMsg"], 0, when)

        self.kill_loop("Smsgs/base", lambda d: sq.write_base(d, messages()), after_kill, after_round)

    def test_jam_deletions_survive_kills(self):
        def after_round(directory, when):
            self.assertEqual(jam_counts(directory), (0, 0), when)

        self.kill_loop("Jmsgs/base", lambda d: jam.write_base(d, jam_messages()), lambda d, w: None, after_round)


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
