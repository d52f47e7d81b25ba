"""Main mode on one board of a Hudson base (`norvo H<board><dir>`), byte
for byte: acceptance, deleting and marking received as KILL_MSG and
CHECK_RCVD say (other boards untouched), texts over several blocks, a new
base created empty, and the exit when the base cannot be opened."""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import hudwriter as hw  # noqa: E402
from harness import main, on_wine  # noqa: E402
from roadsuite import SOH, DeleteOrMarkTable, RoadCase, charter, console, echo  # noqa: E402
from runbytes import nothing_found, row  # noqa: E402


def msg(text, subject="Rules", attr=0, board=1, date="03-15-01"):
    return hw.message(text, board=board, fromname="Area Keeper", subject=subject, attr=attr, date=date)


class HudsonRoadCase(RoadCase):
    IDENT = "H001hud"

    def base(self, messages, case="lower"):
        hw.write_base(str(self.box.path("hud")), messages, case)

    def states(self):
        """'gone', 'rcvd' or 'kept' per record, with the base's counters."""
        out = []
        for h in hw.read_headers(str(self.box.path("hud"))):
            if h["attr"] & hw.ATTR_DELETED:
                self.assertEqual((h["index"], h["to"]), (0xFFFF, b"* Deleted *"))
                out.append("gone")
            elif h["attr"] & hw.ATTR_RECEIVED:
                self.assertEqual((h["index"], h["to"]), (h["num"], b"* Received *"))
                out.append("rcvd")
            else:
                self.assertEqual(h["index"], h["num"])
                out.append("kept")
        return out


class DeleteOrMark(DeleteOrMarkTable, HudsonRoadCase):
    # Board 1 holds 1 a charter that is stored, 3 one that the masks refuse,
    # 5 a charter already marked received (the table's messages 1, 2 and 3);
    # 2 and 4 belong to board 2 and are never touched.
    def write_area(self):
        self.base([msg(echo()), msg(echo("RU.BOARD2"), board=2),
                   msg(echo("RU.SPAM"), subject="Hello"), msg(echo("RU.BOARD2B"), board=2),
                   msg(echo("RU.OTHER"), attr=hw.ATTR_RECEIVED)])

    def expected_states(self, states):
        s1, s3, s5 = states
        return [s1, "kept", s3, "kept", s5]

    def after_table_run(self, states, before):
        info = hw.read_info(str(self.box.path("hud")))
        gone = list(states).count("gone")
        self.assertEqual((info["total"], info["active"][0], info["active"][1]),
                         (5 - gone, 3 - gone, 2))

    def test_console_and_second_run(self):
        # The deleted message is passed over uncounted on the next run.
        r = self.first_and_second_run()
        self.assertIn(row("Всего писем обработано", 2), r.console)


class Texts(HudsonRoadCase):
    def test_lines_across_blocks_and_soft_line_ends(self):
        self.ctl()
        long_line = b"x" * 300
        text = (SOH + b"AREA:RU.TEST\r" + SOH + b"MSGID: 2:5020/1.3 1\r" + b"Rule\x8d one.\n\r"
                + long_line + b"\r" + b"y" * 250 + b"\rLast")
        self.base([msg(text)], case="upper")
        self.run_main()
        # Lines of the default width, 80; the last line has no CR, and the
        # empty line that the reader gives at the end follows it.
        width_lines = [b"Rule one.", b"x" * 80, b"x" * 80, b"x" * 80, b"x" * 60, b"y" * 80,
                       b"y" * 80, b"y" * 80, b"y" * 10, b"Last"]
        self.assertBytes(self.box.read("nrv/RUTEST.NRV"), charter("RU.TEST", width_lines))

    def test_date_with_two_digit_year_pivot(self):
        self.ctl()
        self.base([msg(echo(), date="12-31-85")])
        self.run_main()
        self.assertIn(b"31.12.1985 14:05", self.box.read("nrv/RUTEST.NRV"))


class NewAndBroken(HudsonRoadCase):
    def test_missing_base_is_created_empty(self):
        self.ctl(base="H007new/base")
        r = self.run_main()
        self.assertBytes(r.console, console(b"", nothing_found()))
        # Named as the Linux programs of the format look for them; the
        # Windows program keeps the Part's spelling.
        spelt = (lambda n: n) if on_wine() else str.lower
        info = self.box.read("new/base/" + spelt("MSGINFO.BBS"))
        self.assertEqual(info, b"\x01" + b"\0" * 405)
        for name in hw.FILES[1:]:
            self.assertEqual(self.box.read("new/base/" + spelt(name)), b"")

    def test_bases_that_cannot_be_opened_end_with_exit_4(self):
        cases = [
            ("board 0", "H000hud", None),
            ("board 201", "H201hud", None),
            ("directory too long", "H001" + "d" * 51, None),
            ("some files missing", "H001hud", {"msghdr.bbs": b"h" * 187, "msgtxt.bbs": b"t" * 256}),
            ("sizes disagree", "H001hud", dict((n.lower(), d) for n, d in hw.build([msg(echo())]).items()
                                               if n != "MSGIDX.BBS") | {"msgidx.bbs": b"\0" * 6}),
        ]
        for name, ident, files in cases:
            with self.subTest(name):
                self.setUp()
                self.ctl(base=ident)
                for fname, data in (files or {}).items():
                    self.box.write("hud/" + fname, data)
                self.assert_cannot_open()
                # Nothing was created, nothing emptied.
                listing = sorted(p.name for p in self.box.path("hud").iterdir()) if files else []
                self.assertEqual(listing, sorted(files or {}))
                for fname, data in (files or {}).items():
                    self.assertEqual(self.box.read("hud/" + fname), data)
                self.assertFalse(self.box.exists("d" * 51))


if __name__ == "__main__":
    main()
