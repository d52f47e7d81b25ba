"""Main mode on a message area as a new sysop meets it, on every format:
area paths spelt in odd ways or near their length limits, bases written by
other programs in the variations the layouts allow, bases damaged or cut
short, and files that cannot be written. Each case runs the real program
and checks what is left of the base and which charters were written."""
import os
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import ezywriter as ez  # noqa: E402
import hudwriter as hw  # noqa: E402
import jamwriter as jam  # noqa: E402
import msgwriter as mw  # noqa: E402
import sqwriter as sq  # noqa: E402
from harness import cp, main  # noqa: E402
from roadsuite import BASE_CTL, SOH, RoadCase, body, echo  # noqa: E402
from runbytes import nothing_found, run_ok  # noqa: E402

CTL = BASE_CTL.replace("PATH_TO_BASE Fmsgs\r\n", "")


def fido_msg(tag):
    return mw.message(echo(tag), fromname="Area Keeper", subject="Rules")


def jam_msg(tag, **kw):
    return jam.message(body("Rule one.", "Rule two."), subj="Rules",
                       kludges=[(jam.SUB_KLUDGE, "AREA:" + tag), (jam.SUB_MSGID, "2:5020/1.3 12345678")], **kw)


def squish_msg(tag, **kw):
    control = SOH + b"AREA:" + tag.encode() + SOH + b"MSGID: 2:5020/1.3 12345678\0"
    return sq.message(body("Rule one.", "Rule two."), control=control, subj="Rules", **kw)


def hudson_msg(tag, **kw):
    return hw.message(echo(tag), fromname="Area Keeper", subject="Rules", **kw)


def ezycom_msg(tag, **kw):
    return ez.message(echo(tag), fromname="Area Keeper", subject="Rules", **kw)


class NewUserCase(RoadCase):
    def ctl(self, extra=""):
        """The road's control file without PATH_TO_BASE: each case names its area."""
        self.box.write("norvo.ctl", CTL + extra)


class LongPaths(NewUserCase):
    # Area paths within their format's limit but longer than the 99
    # characters that the control record keeps of an identifier. Beside each
    # area lies another whose path is the first 98 characters of it: the run
    # must read the area named, never the other one.
    PREFIX = "m" * 90 + "/su.gene"          # 98 characters

    def fido(self, path, tag):
        mw.write_area(str(self.box.path(path)), {1: fido_msg(tag)})
        return "F" + path

    def fido_left(self, path):
        return len(os.listdir(self.box.path(path)))

    def jam(self, path, tag):
        d, name = os.path.split(str(self.box.path(path)))
        os.makedirs(d, exist_ok=True)
        jam.write_base(d, [jam_msg(tag)], name=name)
        return "J" + path

    def jam_left(self, path):
        d, name = os.path.split(str(self.box.path(path)))
        return jam.read_base(d, name)[0]["ActiveMsgs"]

    def ezycom(self, path, tag):
        ez.write_area(str(self.box.path(path)), 5, [ezycom_msg(tag)])
        return "E0005" + path

    def ezycom_left(self, path):
        return ez.read_attrs(str(self.box.path(path)), 5).count(0)

    def test_whole_identifier_opens_the_area_named(self):
        for fmt, tail in (("fido", "ral.archive"), ("jam", "ral/archive.of.rules"), ("ezycom", "ral/arch")):
            with self.subTest(fmt):
                self.setUp()
                self.ctl("KILL_MSG ALL\r\n")
                write, left = getattr(self, fmt), getattr(self, fmt + "_left")
                write(self.PREFIX, "RU.OTHER")
                ident = write(self.PREFIX + tail, "RU.TEST")
                self.assertGreater(len(ident), 100)
                run_ok(self, ident)
                self.assertEqual(self.charters(), ["RUTEST.NRV"])
                self.assertEqual((left(self.PREFIX + tail), left(self.PREFIX)), (0, 1))

    def test_configured_identifier_too_long_for_its_field_is_refused(self):
        # The control record keeps 99 characters of PATH_TO_BASE: a longer
        # value is a configuration error, and the run opens no area at all.
        ident = self.fido(self.PREFIX + "ral.archive", "RU.TEST")
        self.fido(self.PREFIX, "RU.OTHER")
        self.ctl("KILL_MSG ALL\r\nPATH_TO_BASE " + ident + "\r\n")
        r = self.box.run()
        self.assertEqual(r.rc, 4, r)
        self.assertIn(cp("Ошибка 1 в CFG файле: PATH_TO_BASE ") + ident.encode() + b"\r\n"
                      + cp("Строка пропущена") + b"\r\n", r.console)
        self.assertEqual((self.fido_left(self.PREFIX + "ral.archive"), self.fido_left(self.PREFIX)), (1, 1))
        self.assertEqual(self.charters(), [])


class FullDisk(NewUserCase):
    # A Hudson base created on a disk that filled up keeps its files empty
    # (MSGINFO.BBS without its 406 bytes; on a disk out of entries, not all
    # five files). Once there is room again the next run completes the base
    # instead of refusing it for good: empty files hold no message to lose.
    def test_hudson_creation_cut_short_is_completed(self):
        for made in (hw.FILES, hw.FILES[1:4]):
            with self.subTest(files=len(made)):
                self.setUp()
                self.ctl()
                for name in made:
                    self.box.write("hud/" + name.lower(), b"")
                r = run_ok(self, "H001hud")
                self.assertTrue(r.console.endswith(nothing_found()), r)
                self.assertEqual(hw.read_file(str(self.box.path("hud")), "MSGINFO.BBS"), b"\x01" + b"\0" * 405)
                self.assertEqual(sorted(p.name.upper() for p in self.box.path("hud").iterdir()), sorted(hw.FILES))
                for name in hw.FILES[1:]:
                    self.assertEqual(hw.read_file(str(self.box.path("hud")), name), b"")



class DamagedSquishIndex(NewUserCase):
    # Index damage other programs leave behind; the run must end, handle
    # every message it can reach once, and spread no damage.
    TAGS = ["RU.T%d" % k for k in range(6)]

    def base(self, damage):
        self.box.path("msgs").mkdir()
        sq.write_base(str(self.box.path("msgs")), [squish_msg(t) for t in self.TAGS], free=(40,))
        p = self.box.path("msgs/base.sqi")
        raw = bytearray(p.read_bytes())
        damage(raw)
        p.write_bytes(bytes(raw))

    def run_road(self):
        r = self.box.run("Smsgs/base", timeout=30)
        self.assertEqual(r.rc, 0, r)
        return r

    def test_numbers_that_do_not_grow_end_the_walk(self):
        def zeroed(raw):
            raw[24:36] = bytes([104]) + bytes(11)   # the third entry: number 0, inside the base header

        def swapped(raw):
            raw[24:36], raw[36:48] = raw[36:48], raw[24:36]
        reachable = sorted(t.replace(".", "") + ".NRV" for t in self.TAGS)
        for name, damage, kill, charters, left in (
                ("zeroed entry", zeroed, "CHECK_RCVD Yes\r\n", [c for c in reachable if c != "RUT2.NRV"], 6),
                ("swapped entries", swapped, "KILL_MSG ALL\r\n", reachable, 0),
                ("swapped entries", swapped, "CHECK_RCVD Yes\r\n", reachable, 6)):
            with self.subTest(name, kill=kill):
                self.setUp()
                self.ctl(kill)
                self.base(damage)
                head = self.box.read("msgs/base.sqd")[:sq.BASE_SIZE]
                r = self.run_road()
                if left:
                    self.assertEqual(self.box.read("msgs/base.sqd")[:sq.BASE_SIZE], head)
                self.assertIn("Всего писем обработано            ; 6".encode("cp866"), r.console)
                self.assertEqual(self.charters(), charters)
                base, msgs = sq.read_base(str(self.box.path("msgs")))
                self.assertEqual(len(msgs), left)

    def test_entry_doubling_another_is_not_deleted_twice(self):
        def doubled(raw):
            raw[24:28] = raw[12:16]         # the third entry points at the second's frame
        self.ctl("KILL_MSG ALL\r\n")
        self.base(doubled)
        self.run_road()
        base, msgs = sq.read_base(str(self.box.path("msgs")))
        # The frame went to the free chain once; the entry that doubled it
        # stays, and the free chain holds together.
        self.assertEqual([m[0] for m in msgs], [3])
        self.assertEqual([p for p in sq.check(str(self.box.path("msgs"))) if "chain" in p and "index" not in p], [])


if __name__ == "__main__":
    main()
