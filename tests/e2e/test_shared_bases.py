"""A Squish area shared with other programs while the road runs over it:
- a tosser on Linux appends messages meanwhile, writing each index entry's
  hash just after it lets the lock go: every entry it wrote survives the
  road's marks, and the base stays consistent;
- a charter frame whose link is damaged: its deletion, and the deletion of
  the neighbour the link should name, are refused; the damaged link stays as
  it was and the chain does not run into the free frames, while the other
  messages are deleted as usual."""
import multiprocessing
import random
import struct
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import sqwriter as sq  # noqa: E402
from harness import NorvoTestCase, main, on_wine  # noqa: E402
from roadsuite import SOH, TEMPLATE, body  # noqa: E402

CTL = ("PATH_TO_BASE Smsgs/base\r\n"
       "PATH_TO_*.NRV_FILES nrv\r\n"
       "AREA_NAME_LENGTH 10\r\n"
       "FIND_IT *,*,Rules,*,*\r\n")


def chat(n, to="All"):
    control = SOH + b"AREA:RU.CHAT" + SOH + b"MSGID: 2:5020/1 %08x\0" % n
    return sq.message(body("Line one of message %d." % n, "Line two."), control=control, subj="Hello", to=to)


def charter(n):
    control = SOH + b"AREA:RU.K%04d" % n + SOH + b"MSGID: 2:5020/1 %08x\0" % n
    return sq.message(body("Rule %d." % n), control=control)


def lost_hashes(directory, uids):
    """The numbers among `uids` whose index entry lost its hash while the
    message is not received (a received one has hash 0)."""
    sqd = Path(directory, "base.sqd").read_bytes()
    sqi = Path(directory, "base.sqi").read_bytes()
    lost = []
    for k in range(len(sqi) // 12):
        ofs, uid, h = struct.unpack_from("<III", sqi, 12 * k)
        if uid in uids and h == 0 and ofs + 32 <= len(sqd):
            if not struct.unpack_from("<I", sqd, ofs + sq.FRAME_SIZE)[0] & sq.ATTR_RECEIVED:
                lost.append(uid)
    return lost


def toss(directory, count, seed, out):
    """The tosser: `count` messages to names of their own, each with a pause
    of 1 to 5 ms between the unlock and the hash (as when it is put aside
    there), while the road takes the lock again and again. After each one it
    looks whether an entry it finished lost its hash meanwhile (the road
    marks the tossed messages too, later, which sets hash 0 rightly); the
    numbers seen so go to `out`."""
    rng = random.Random(seed)
    done, seen = set(), set()
    for k in range(count):
        m = chat(100000 + k, to="Sysop %d" % k)
        done.add(sq.append(directory, m, hash_after_unlock=True, pause=rng.uniform(0.001, 0.005)))
        seen.update(lost_hashes(directory, done))
    out.put(sorted(seen))


@unittest.skipIf(on_wine(), "locks of the host's processes")
class TosserAlongside(NorvoTestCase):
    MESSAGES = 3000
    TOSSED = 300

    def test_entries_the_tosser_writes_after_its_unlock_survive(self):
        self.box.path("nrv").mkdir()
        self.box.path("msgs").mkdir()
        self.box.write("norvo.tpl", TEMPLATE)
        self.box.write("norvo.ctl", CTL + "CHECK_RCVD Yes\r\n")
        directory = str(self.box.path("msgs"))
        marked, wrong, lost = 0, [], []
        for round_ in range(3):
            sq.write_base(directory, [chat(n) for n in range(self.MESSAGES)])
            road = self.box.start()
            ctx = multiprocessing.get_context("fork")
            seen = ctx.Queue()
            tosser = ctx.Process(target=toss, args=(directory, self.TOSSED, round_, seen))
            tosser.start()
            lost += [(round_, uid) for uid in seen.get(timeout=120)]
            tosser.join(120)
            r = road.finish(timeout=300)
            self.assertEqual(tosser.exitcode, 0)
            self.assertEqual(r.rc, 0, r)
            self.assertEqual(sq.check(directory), [], "round %d" % round_)
            _, msgs = sq.read_base(directory)
            self.assertEqual(len(msgs), self.MESSAGES + self.TOSSED)
            wrong += [(round_, uid) for uid, h, _, fields, _ in msgs
                      if h != (0 if fields["attr"] & sq.ATTR_RECEIVED else sq.name_hash(fields["to"]))]
            tossed = [fields for _, _, _, fields, _ in msgs if fields["to"].startswith(b"Sysop ")]
            self.assertEqual(len(tossed), self.TOSSED)
            marked += sum(1 for f in tossed if f["attr"] & sq.ATTR_RECEIVED)
        # Some of the tosser's messages came before the road's walk got to
        # the end: the two ran at the same time.
        sys.stderr.write("%d of the tossed messages marked by the road\n" % marked)
        self.assertGreater(marked, 0)
        sys.stderr.write("%d entries lost their hash while the road ran, %d at the end\n" % (len(lost), len(wrong)))
        self.assertEqual(lost, [], "(round, number) of entries that lost their hash while the road ran")
        self.assertEqual(wrong, [], "(round, number) of entries whose hash is not their addressee's")


class DamagedLink(NorvoTestCase):
    def test_a_damaged_link_is_refused_and_the_chain_stays(self):
        """Five charters; the third frame's NextFrame points beyond the end
        of the file. KILL_MSG ALL deletes the first, second and fifth; the
        third (its own link is damaged) and the fourth (whose neighbour's
        link does not name it) stay listed, the damaged link as it was."""
        self.box.path("nrv").mkdir()
        self.box.path("msgs").mkdir()
        self.box.write("norvo.tpl", TEMPLATE)
        self.box.write("norvo.ctl", CTL + "KILL_MSG ALL\r\n")
        directory = str(self.box.path("msgs"))
        sq.write_base(directory, [charter(n) for n in range(5)], free=(400,))
        p = self.box.path("msgs/base.sqd")
        sqd = bytearray(p.read_bytes())
        third = struct.unpack_from("<I", self.box.path("msgs/base.sqi").read_bytes(), 24)[0]
        struct.pack_into("<I", sqd, third + 4, 0x10000000)
        p.write_bytes(bytes(sqd))
        r = self.box.run()
        self.assertIn(r.rc, (0, 1), r)
        base, left = sq.read_base(directory)
        self.assertEqual([uid for uid, *_ in left], [3, 4])
        sqd = self.box.path("msgs/base.sqd").read_bytes()
        self.assertEqual(struct.unpack_from("<I", sqd, third + 4)[0], 0x10000000)
        # The free chain holds the three deleted frames and the free one,
        # none of them listed; no charter was lost.
        free, at = [], base["FreeFrame"]
        while at and len(free) < 10:
            free.append(at)
            self.assertEqual(struct.unpack_from("<H", sqd, at + 24)[0], 1)
            at = struct.unpack_from("<I", sqd, at + 4)[0]
        self.assertEqual(len(free), 4)
        sqi = self.box.path("msgs/base.sqi").read_bytes()
        listed = {struct.unpack_from("<I", sqi, 12 * k)[0] for k in range(len(sqi) // 12)}
        self.assertEqual(listed & set(free), set())
        self.assertEqual(len([f for f in self.box.path("nrv").iterdir() if f.name.endswith(".NRV")]), 5)


if __name__ == "__main__":
    main()
