"""Main mode over damaged and cut areas of every format, with KILL_MSG ALL
and with CHECK_RCVD: a message whose header or text the area does not hold
whole (lengths or offsets outside its files, a file that ends inside it)
becomes no charter, is neither deleted nor marked received, and is logged
with its number and counted among the minor errors; the charter stored
before for its area stays as it was; every other message is read, stored,
and deleted or marked as ever.

Each area holds five charters of the areas RU.T1 ... RU.T5. A first run
over the whole area writes their charters; then the damage is done to one
message (or the files are cut inside the last one), its charter is
replaced by an older one, and the run under test follows."""
import os
import re
import struct
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import ezywriter as ez  # noqa: E402
import hudwriter as hw  # noqa: E402
import jamwriter as jam  # noqa: E402
import msgwriter as mw  # noqa: E402
import sqwriter as sq  # noqa: E402
from harness import NorvoTestCase, cp, main  # noqa: E402
from runbytes import row, run_ok  # noqa: E402

SOH = b"\x01"
TAGS = ["RU.T%d" % k for k in range(1, 6)]
OLD = b"An older charter, kept while the new one cannot be read whole.\r\n"


def rules(k):
    return b"Rule %d.1 of this area.\rRule %d.2 of this area.\r" % (k, k)


def text(k):
    """A whole echomail text with its control lines in front."""
    return (SOH + b"AREA:" + TAGS[k - 1].encode() + b"\r" + SOH + b"MSGID: 2:5020/1 %08x\r" % k + rules(k))


def notwhole(num):
    """The start of the logged line of a message not read whole."""
    return cp("Письмо %d прочитано не полностью (ошибка " % num)


class DamagedArea(NorvoTestCase):
    """A format's suite gives IDENT, write(damage), state(k) ('kept', 'gone'
    or 'rcvd' for message k as the files hold it) and the damages, each
    (name, damage, number of the damaged message, its place 1..5)."""
    IDENT = ""
    DAMAGES = ()

    def setUp(self):
        super().setUp()
        self.box.path("nrv").mkdir()
        self.box.path("area").mkdir()
        self.box.write("norvo.tpl", "@TEXT\r\n")

    def ctl(self, extra=""):
        self.box.write("norvo.ctl", "PATH_TO_BASE %s\r\nPATH_TO_*.NRV_FILES nrv\r\n%s" % (self.IDENT, extra))

    def area(self, name=""):
        return str(self.box.path("area/" + name))

    def charters(self):
        out = {}
        for p in self.box.path("nrv").iterdir():
            if p.suffix.upper() == ".NRV":
                first, _, rest = p.read_bytes().partition(b"\r\n")
                out[first[5:].decode()] = (p.name, rest)
        return out

    def charter_of(self, k):
        """The charter text of message k as the format's reader gives it."""
        return b"".join(l + b"\r\n" for l in rules(k).split(b"\r")) if self.EMPTY_LAST else \
            b"".join(l + b"\r\n" for l in rules(k).split(b"\r")[:-1])

    EMPTY_LAST = True  # the reader gives an empty line after the last line end

    def test_damaged_message_is_left_and_reported(self):
        for name, damage, num, place in self.DAMAGES:
            for extra, after in (("KILL_MSG ALL\r\n", "gone"), ("CHECK_RCVD Yes\r\n", "rcvd")):
                with self.subTest(damage=name, run=extra.strip()):
                    self.setUp()
                    self.write(None)
                    self.ctl()
                    run_ok(self)
                    first = self.charters()
                    self.assertEqual(sorted(first), TAGS)
                    tag = TAGS[place - 1]
                    file = first[tag][0]
                    self.box.write("nrv/" + file, b"AREA:" + tag.encode() + b"\r\n" + OLD)
                    self.write(damage)
                    before = self.snapshot(place)
                    self.ctl(extra)
                    self.box.touch_later("norvo.ctl")  # compiled anew
                    r = run_ok(self)
                    # Reported with its number, counted once.
                    self.assertEqual(r.console.count(notwhole(num)), 1, r)
                    self.assertRegex(r.console, re.escape(notwhole(num)) + rb"\d+\), " +
                                     re.escape(cp("оставлено до следующего запуска")))
                    self.assertIn(row("Маленьких неприятностей было", 1), r.console)
                    # The charter stored before stays; the others are whole.
                    now = self.charters()
                    self.assertEqual(now[tag], (file, OLD))
                    for k in range(1, 6):
                        if k != place:
                            self.assertBytes(now[TAGS[k - 1]][1], self.charter_of(k), TAGS[k - 1])
                    # The damaged message is as it was; the others are done.
                    self.assertEqual(self.state(place), "kept")
                    self.assertEqual(self.snapshot(place), before)
                    for k in range(1, 6):
                        if k != place:
                            self.assertEqual(self.state(k), after, "message %d" % k)

    def snapshot(self, place):
        """The bytes of message `place` that no run may change."""
        return None


# ------------------------------------------------------------------ Squish
class SquishDamaged(DamagedArea):
    IDENT = "Sarea/base"
    EMPTY_LAST = True

    def write(self, damage):
        msgs = []
        for k in range(1, 6):
            control = SOH + b"AREA:" + TAGS[k - 1].encode() + SOH + b"MSGID: 2:5020/1 %08x" % k + b"\0"
            msgs.append(sq.message(rules(k), control=control, subj="Rules"))
        sqd, sqi = sq.build(msgs, base_path="base")
        self.frames = [struct.unpack_from("<II", sqi, 12 * k) for k in range(5)]
        sqd = bytearray(sqd)
        if damage:
            sqd = damage(sqd, sqi)
        with open(self.area("base.sqd"), "wb") as f:
            f.write(sqd)
        with open(self.area("base.sqi"), "wb") as f:
            f.write(sqi)

    @staticmethod
    def frame(sqd, sqi, k):
        return struct.unpack_from("<I", sqi, 12 * (k - 1))[0]

    def state(self, k):
        _, msgs = sq.read_base(self.area())
        for uid, h, fh, fields, data in msgs:
            if uid == k:
                return "rcvd" if fields["attr"] & sq.ATTR_RECEIVED else "kept"
        return "gone"

    def snapshot(self, place):
        """The message's frame from its length fields on (its links to its
        neighbours change as they are deleted) up to the next frame."""
        with open(self.area("base.sqd"), "rb") as f:
            sqd = f.read()
        with open(self.area("base.sqi"), "rb") as f:
            sqi = f.read()
        ofs = [struct.unpack_from("<II", sqi, 12 * k) for k in range(len(sqi) // 12)]
        at = [o for o, uid in ofs if uid == place]
        if not at:
            return None
        ends = sorted(o for o, _ in self.frames if o > at[0]) + [len(sqd)]
        return sqd[at[0] + 12:ends[0]]

    def _length(field, value):
        def damage(sqd, sqi, k=3):
            at = SquishDamaged.frame(sqd, sqi, k)
            struct.pack_into("<I", sqd, at + {"msg": 16, "ctl": 20}[field], value)
            return sqd
        return damage

    def _cut(sqd, sqi):
        at = SquishDamaged.frame(sqd, sqi, 5)
        return sqd[:at + 28 + 238 + 20]  # inside the last message's text

    def _frame_beyond(sqd, sqi):
        at = SquishDamaged.frame(sqd, sqi, 3)
        struct.pack_into("<II", sqd, at + 12, 0x7FFF0000, 0x7FFF0000)  # FrameLength, MsgLength
        return sqd

    DAMAGES = (
        ("control longer than the text data", _length("ctl", 5000), 3, 3),
        ("text data longer than the frame", _length("msg", 100000), 3, 3),
        ("text data beyond the file", _frame_beyond, 3, 3),
        ("file cut inside the last text", _cut, 5, 5),
    )


# --------------------------------------------------------------------- JAM
class JamDamaged(DamagedArea):
    IDENT = "Jarea/base"
    EMPTY_LAST = False

    def write(self, damage):
        msgs = [jam.message(rules(k), subj="Rules",
                            kludges=[(jam.SUB_KLUDGE, "AREA:" + TAGS[k - 1]), (jam.SUB_MSGID, "2:5020/1 %08x" % k)])
                for k in range(1, 6)]
        jhr, jdt, jdx = jam.build(msgs)
        jhr, jdt = bytearray(jhr), bytearray(jdt)
        if damage:
            jhr, jdt = damage(jhr, jdt, jdx)
        for ext, data in ((".jhr", jhr), (".jdt", jdt), (".jdx", jdx)):
            with open(self.area("base" + ext), "wb") as f:
                f.write(data)

    def state(self, k):
        with open(self.area("base.jhr"), "rb") as f:
            jhr = f.read()
        with open(self.area("base.jdx"), "rb") as f:
            jdx = f.read()
        ofs = struct.unpack_from("<i", jdx, 8 * (k - 1) + 4)[0]
        attr = struct.unpack_from("<I", jhr, ofs + 52)[0] if ofs >= 0 else 0
        if ofs < 0 or attr & jam.ATTR_DELETED:
            return "gone"
        return "rcvd" if attr & jam.ATTR_RECEIVED else "kept"

    def snapshot(self, place):
        with open(self.area("base.jhr"), "rb") as f:
            jhr = f.read()
        with open(self.area("base.jdx"), "rb") as f:
            jdx = f.read()
        ofs = struct.unpack_from("<i", jdx, 8 * (place - 1) + 4)[0]
        return jdx[8 * (place - 1):8 * place], jhr[ofs:ofs + 76]

    @staticmethod
    def header(jhr, jdx, k):
        return struct.unpack_from("<i", jdx, 8 * (k - 1) + 4)[0]

    def _field(off, value, k=3):
        def damage(jhr, jdt, jdx):
            struct.pack_into("<i", jhr, JamDamaged.header(jhr, jdx, k) + off, value)
            return jhr, jdt
        return damage

    def _datlen(jhr, jdt, jdx):
        at = JamDamaged.header(jhr, jdx, 3) + 76
        struct.pack_into("<I", jhr, at + 4, 5000)  # the first subfield's DatLen
        return jhr, jdt

    def _cut_text(jhr, jdt, jdx):
        off = struct.unpack_from("<i", jhr, JamDamaged.header(jhr, jdx, 5) + 60)[0]
        return jhr, jdt[:off + 10]

    def _cut_header(jhr, jdt, jdx):
        return jhr[:JamDamaged.header(jhr, jdx, 5) + 90], jdt

    DAMAGES = (
        ("text beyond the .JDT", _field(64, 50000), 3, 3),
        ("negative text offset", _field(60, -20), 3, 3),
        ("negative SubfieldLen", _field(8, -1), 3, 3),
        ("subfield running past its end", _datlen, 3, 3),
        (".JDT cut inside the last text", _cut_text, 5, 5),
        (".JHR cut inside the last subfields", _cut_header, 5, 5),
    )


# ------------------------------------------------------------------ Hudson
class HudsonDamaged(DamagedArea):
    IDENT = "H001area"
    EMPTY_LAST = True

    def write(self, damage):
        files = hw.build([hw.message(text(k), board=1, fromname="Area Keeper", subject="Rules")
                          for k in range(1, 6)])
        files = {n: bytearray(b) for n, b in files.items()}
        if damage:
            damage(files)
        for n, data in files.items():
            with open(self.area(n.lower()), "wb") as f:
                f.write(data)

    def state(self, k):
        h = hw.read_headers(self.area())[k - 1]
        if h["attr"] & hw.ATTR_DELETED:
            return "gone"
        return "rcvd" if h["attr"] & hw.ATTR_RECEIVED else "kept"

    def snapshot(self, place):
        rec = (place - 1) * hw.HDR_SIZE
        return hw.read_file(self.area(), "MSGHDR.BBS")[rec:rec + hw.HDR_SIZE]

    def _blocks(off, value, k=3):
        def damage(files):
            struct.pack_into("<H", files["MSGHDR.BBS"], (k - 1) * hw.HDR_SIZE + off, value)
        return damage

    def _cut(files):
        start = struct.unpack_from("<H", files["MSGHDR.BBS"], 4 * hw.HDR_SIZE + 8)[0]
        del files["MSGTXT.BBS"][start * hw.TXT_SIZE + 100:]

    DAMAGES = (
        ("more blocks than MSGTXT.BBS holds", _blocks(10, 40), 3, 3),
        ("first block beyond MSGTXT.BBS", _blocks(8, 9000), 3, 3),
        ("MSGTXT.BBS cut inside the last text", _cut, 5, 5),
    )


# ------------------------------------------------------------------ Ezycom
class EzycomDamaged(DamagedArea):
    IDENT = "E0001area"
    EMPTY_LAST = True

    def write(self, damage):
        hdr, txt = ez.build([ez.message(text(k), fromname="Area Keeper", subject="Rules") for k in range(1, 6)])
        hdr, txt = bytearray(hdr), bytearray(txt)
        if damage:
            hdr, txt = damage(hdr, txt)
        hname, tname = ez.names(self.area(), 1)
        os.makedirs(os.path.dirname(hname), exist_ok=True)
        with open(hname, "wb") as f:
            f.write(hdr)
        with open(tname, "wb") as f:
            f.write(txt)

    def state(self, k):
        attr = ez.read_attrs(self.area(), 1)[k - 1]
        if attr & ez.ATTR_DELETED:
            return "gone"
        return "rcvd" if attr & ez.ATTR_RECEIVED else "kept"

    def snapshot(self, place):
        with open(ez.names(self.area(), 1)[0], "rb") as f:
            return f.read()[(place - 1) * ez.HDR_SIZE:place * ez.HDR_SIZE]

    def _field(off, value, k=3):
        def damage(hdr, txt):
            struct.pack_into("<i", hdr, (k - 1) * ez.HDR_SIZE + off, value)
            return hdr, txt
        return damage

    def _cut(hdr, txt):
        start = struct.unpack_from("<i", hdr, 4 * ez.HDR_SIZE + 4)[0]
        return hdr, txt[:start + 10]

    DAMAGES = (
        ("text beyond the text file", _field(8, 50000), 3, 3),
        ("text start beyond the text file", _field(4, 90000), 3, 3),
        ("negative text length", _field(8, -7), 3, 3),
        ("text file cut inside the last text", _cut, 5, 5),
    )


# ------------------------------------------------------------------- *.MSG
class FidoDamaged(DamagedArea):
    IDENT = "Farea"
    EMPTY_LAST = True

    def write(self, damage):
        for k in range(1, 6):
            data = mw.message(text(k), fromname="Area Keeper", subject="Rules")
            if damage:
                data = damage(k, data)
            mw.write_msg(self.area(), k, data)

    def state(self, k):
        p = self.area("%d.msg" % k)
        if not os.path.exists(p):
            return "gone"
        with open(p, "rb") as f:
            data = f.read()
        return "rcvd" if len(data) > 186 and data[186] & 0x04 else "kept"

    def snapshot(self, place):
        with open(self.area("%d.msg" % place), "rb") as f:
            return f.read()

    def _short_header(k, data):
        return data[:120] if k == 3 else data

    DAMAGES = (
        ("header cut short", _short_header, 3, 3),
    )


del DamagedArea  # only the format suites run

if __name__ == "__main__":
    main()
