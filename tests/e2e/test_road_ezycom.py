"""Main mode on one area of an Ezycom base (`norvo E<area><dir>`), byte for
byte: acceptance, deleting and marking received as KILL_MSG and CHECK_RCVD
say (only the attribute byte of the header changes), the packed dates, a
new area created empty with the base's shared files, and the exit when the
area cannot be opened."""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import ezywriter as ew  # noqa: E402
from harness import main, on_wine  # noqa: E402
from roadsuite import DeleteOrMarkTable, RoadCase, console, echo  # noqa: E402
from runbytes import nothing_found, row  # noqa: E402

AREA = 105  # in AREA2


def msg(text, subject="Rules", attr=0, posted=(2001, 3, 15, 14, 5, 30)):
    return ew.message(text, fromname="Area Keeper", subject=subject, attr=attr, posted=posted)


class EzycomRoadCase(RoadCase):
    IDENT = "E0105ezy"

    def area(self, messages):
        ew.write_area(str(self.box.path("ezy")), AREA, messages)

    def states(self):
        out = []
        for a in ew.read_attrs(str(self.box.path("ezy")), AREA):
            out.append("gone" if a & ew.ATTR_DELETED else "rcvd" if a & ew.ATTR_RECEIVED else "kept")
        return out

    def files(self):
        """The bytes of the area's header and text files."""
        return tuple(Path(n).read_bytes() for n in ew.names(str(self.box.path("ezy")), AREA))


class DeleteOrMark(DeleteOrMarkTable, EzycomRoadCase):
    def write_area(self):
        self.area([msg(echo()), msg(echo("RU.SPAM"), subject="Hello"),
                   msg(echo("RU.OTHER"), attr=ew.ATTR_RECEIVED)])

    def before_table_run(self):
        return self.files()

    def after_table_run(self, states, before):
        # Only the attribute byte of each header changes.
        hdr0, txt0 = before
        hdr1, txt1 = self.files()
        self.assertEqual(txt1, txt0)
        for k in range(len(hdr0)):
            if k % ew.HDR_SIZE != 30:
                self.assertEqual(hdr1[k], hdr0[k], k)

    def test_console_and_second_run(self):
        # The deleted message stays in the area, passed over uncounted.
        r = self.first_and_second_run()
        self.assertIn(row("Всего писем обработано", 2), r.console)

    def test_packed_date_before_2000(self):
        self.ctl()
        self.area([msg(echo(), posted=(1999, 12, 31, 23, 59, 58))])
        self.run_main()
        self.assertIn(b"31.12.1999 23:59", self.box.read("nrv/RUTEST.NRV"))


class NewAndBroken(EzycomRoadCase):
    def test_missing_area_is_created_with_the_shared_files(self):
        self.ctl()
        self.box.path("ezy/AREA2").mkdir(parents=True)
        r = self.run_main()
        self.assertBytes(r.console, console(b"", nothing_found()))
        # In upper case, as the Linux editor of the format writes them; the
        # Windows program keeps the Part's spelling.
        spelt = (lambda n: n) if on_wine() else str.upper
        self.assertEqual(self.box.read("ezy/AREA2/" + spelt("MsgH105.BBS")), b"")
        self.assertEqual(self.box.read("ezy/AREA2/" + spelt("MsgT105.BBS")), b"")
        self.assertEqual(self.box.read("ezy/" + spelt("MsgExprt.Bbs")), b"\0" * 1024)
        self.assertEqual(self.box.read("ezy/" + spelt("MsgCount.Bbs")), b"\0" * 2048)
        self.assertEqual(self.box.read("ezy/" + spelt("MsgFast.Bbs")), b"")

    def test_areas_that_cannot_be_opened_end_with_exit_4(self):
        for name, ident in [("area 0", "E0000ezy"), ("area 1000", "E1000ezy"),
                            ("area directory missing", "E0105ezy"),
                            ("base directory too long", "E0001" + "d" * 111)]:
            with self.subTest(name):
                self.setUp()
                self.ctl(base=ident)
                self.assert_cannot_open()
                self.assertFalse(self.box.exists("d" * 111))
                self.assertFalse(self.box.exists("ezy/AREA1"))


if __name__ == "__main__":
    main()
