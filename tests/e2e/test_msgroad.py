"""Main mode on a message area (the Fido *.MSG format): the message-base
road, byte for byte: acceptance, the area marker, deleting and marking
received as KILL_MSG and CHECK_RCVD say, and the exit when the area cannot be
opened."""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import msgwriter as mw  # noqa: E402
from harness import cp, main  # noqa: E402
from roadsuite import (BASE_CTL, CANNOT_OPEN, DONE, ROAD_CASES, SOH, TEMPLATE,  # noqa: E402,F401
                       DeleteOrMarkTable, RoadCase, body, charter, console, echo, filed, item,
                       three_messages_console)
from runbytes import CLOSING, CRLF, STAMP, nothing_found, row, summary  # noqa: E402

DATE = "15 Mar 01  14:05:09"


def msg(text, subject="Rules", attr=0, date=DATE):
    return mw.message(text, fromname="Area Keeper", subject=subject, attr=attr, date=date)


class MsgRoadCase(RoadCase):
    DIRS = ("nrv", "msgs")

    def area(self, messages, case="lower"):
        mw.write_area(str(self.box.path("msgs")), messages, case)

    def state(self, n):
        """'gone', 'rcvd' or 'kept' for message n (lower-case file name)."""
        p = self.box.path("msgs/%d.msg" % n)
        if not p.exists():
            return "gone"
        return "rcvd" if mw.read_header(p.read_bytes())["attr"] & mw.ATTR_RECEIVED else "kept"

    def states(self):
        return [self.state(1), self.state(2), self.state(3)]

    def log(self):
        return self.box.read("norvo.log")


class DeleteOrMark(DeleteOrMarkTable, MsgRoadCase):
    # A KILL_MSG of no known value deletes as YES does.
    CASES = ROAD_CASES[:4] + [("BAD", True, ("gone", "rcvd", "rcvd"), ["RUTEST.NRV"])] + ROAD_CASES[4:]

    def write_area(self):
        self.area({1: msg(echo()), 2: msg(echo("RU.SPAM"), subject="Hello"),
                   3: msg(echo("RU.OTHER"), attr=mw.ATTR_RECEIVED)})

    def test_console_with_check_rcvd_and_second_run(self):
        # The second run finds the refused message marked and passes it over.
        r = self.first_and_second_run()
        self.assertEqual(self.states(), ["gone", "rcvd", "rcvd"])
        self.assertIn(row("Писем с аттрибутом Rcvd", 2), r.console)

    def test_all_deletes_received_messages_on_the_next_run(self):
        self.ctl("KILL_MSG YES\r\nCHECK_RCVD Yes\r\n")
        self.write_area()
        self.run_main()
        self.ctl("KILL_MSG ALL\r\nCHECK_RCVD Yes\r\n")
        self.box.touch_later("norvo.ctl")
        self.run_main()
        self.assertEqual([self.state(2), self.state(3)], ["gone", "gone"])


class Marker(MsgRoadCase):
    def test_marker_anywhere_in_the_text_and_kludges_shown(self):
        self.ctl("WRITE_WITH_KLUDGES Yes\r\n")
        text = body(SOH + b"PID: w 1", "First line.", SOH + b"AREA:RU.TEST", "Rule.",
                    SOH + b"MSGID: 2:5020/1.3@fidonet 1", "")
        self.area({1: msg(text)})
        self.run_main()
        self.assertBytes(self.box.read("nrv/RUTEST.NRV"), charter(
            "RU.TEST", [b"^APID: w 1", b"First line.", b"^AAREA:RU.TEST", b"Rule.",
                        b"^AMSGID: 2:5020/1.3@fidonet 1", b""]))

    def test_no_marker_gives_no_area(self):
        self.ctl()
        self.area({1: msg(body("AREA:RU.TEST", "Rule."))})  # a plain line is no marker
        r = self.run_main()
        road = item(1, cp("Письмо не содержит сслылки на область")) + CRLF
        rows = row("Всего писем обработано", 1) + row("Писем без ссылки на область", 1)
        self.assertBytes(r.console, console(road, summary(rows)))

    def test_marker_configured_as_plain_area(self):
        self.ctl('AREA_MSG_IDENT "AREA:"\r\n')
        text = body("AREA:ru.test  ", SOH + b"MSGID: 2:5020/1.3 1", "Rule one.")
        self.area({1: msg(text)})
        self.run_main()
        self.assertBytes(self.box.read("nrv/RUTEST.NRV"), charter(
            "ru.test", [b"AREA:ru.test  ", b"Rule one."],
            head=b"Rules of ru.test from Area Keeper (2:5020/1.3) 15.03.2001 14:05"))

    def test_lower_case_marker_finds_the_area(self):
        # The marker is compared case-blind like the line; with KILL_MSG ALL a
        # marker that never matched would delete the message unstored.
        self.ctl('AREA_MSG_IDENT "area:"\r\nKILL_MSG ALL\r\n')
        text = body("Area: RU.TEST", SOH + b"MSGID: 2:5020/1.3 1", "Rule one.")
        self.area({1: msg(text)})
        self.run_main()
        self.assertBytes(self.box.read("nrv/RUTEST.NRV"), charter(
            "RU.TEST", [b"Area: RU.TEST", b"Rule one."]))
        self.assertEqual(self.state(1), "gone")

    def test_marker_on_a_last_line_without_line_end(self):
        # The *.MSG reader hands out the last line before it reports the end
        # of the text, so a marker there is found.
        self.ctl()
        self.area({1: msg(b"Rule.\r" + SOH + b"AREA:RU.TEST")})
        self.run_main()
        self.assertBytes(self.box.read("nrv/RUTEST.NRV"), charter(
            "RU.TEST", [b"Rule."], head=b"Rules of RU.TEST from Area Keeper () 15.03.2001 14:05"))


class Walk(MsgRoadCase):
    def test_gaps_and_upper_case_names_not_counted(self):
        self.ctl("KILL_MSG YES\r\n")
        self.area({1: msg(echo("RU.ONE"))}, case="upper")
        self.area({3: msg(echo("RU.TWO"))}, case="lower")
        r = self.run_main()
        road = (item(1) + CRLF + filed("RUONE.NRV", "RU.ONE")
                + item(2) + CRLF + filed("RUTWO.NRV", "RU.TWO"))
        rows = row("Всего писем обработано", 2) + row("Было добавлено правил", 2)
        self.assertBytes(r.console, console(road, summary(rows)))
        self.assertEqual(sorted(p.name for p in self.box.path("msgs").iterdir()), [])

    def test_two_digit_year_pivot(self):
        self.ctl()
        self.area({1: msg(echo(), date="15 Mar 85  14:05:09")})
        self.run_main()
        self.assertIn(b"15.03.1985 14:05", self.box.read("nrv/RUTEST.NRV"))

    def test_missing_template_stops_the_scan(self):
        self.ctl("KILL_MSG ALL\r\nTPL_FILE none.tpl\r\n")
        self.area({1: msg(echo("RU.SPAM"), subject="Hello"), 2: msg(echo()), 3: msg(echo("RU.OTHER"))})
        r = self.run_main()
        road = (item(1, cp("Письмо не подошло к маске допустимых")) + CRLF
                + item(2) + CRLF + cp("Нет доступа к темплейту!") + CRLF)
        rows = row("Всего писем обработано", 2) + row("Не подошло к маскам", 1)
        self.assertBytes(r.console, console(road, summary(rows)))
        self.assertEqual([self.state(1), self.state(2), self.state(3)], ["gone", "kept", "kept"])
        self.assertFalse(self.box.exists("nrv/RUTEST.NRV"))

    def test_unwritable_charter_leaves_the_message(self):
        self.ctl("KILL_MSG ALL\r\nCHECK_RCVD Yes\r\nPATH_TO_*.NRV_FILES nrv/missing\r\n")
        self.area({1: msg(echo())})
        r = self.run_main()
        self.assertIn(cp("Ошибка!"), r.console)
        self.assertEqual(self.state(1), "kept")

    def test_empty_area(self):
        self.ctl()
        r = self.run_main()
        self.assertBytes(r.console, console(b"", nothing_found()))


class CannotOpen(MsgRoadCase):
    CASES = [
        ("missing directory", "Fnowhere"),
        ("letter of no format", "Xmsgs"),
        ("no letter", "msgs"),
        ("lower-case letter, missing directory", "fnowhere"),
    ]

    def test_exit_4_with_the_closing_stamp(self):
        self.ctl()
        for name, ident in self.CASES:
            with self.subTest(name):
                self.box.path("norvo.log").unlink(missing_ok=True)
                r = self.assert_cannot_open(ident)
                self.assertNotIn(b"Memory leak", r.console)
                self.assertBytes(self.log(), STAMP + cp(" --- Основной режим ---") + b" "
                                 + ident.encode() + b" ---" + CRLF + CANNOT_OPEN + CLOSING)

    def test_configured_identifier_that_is_no_area(self):
        self.box.write("norvo.ctl", BASE_CTL.replace("Fmsgs", "in"))
        r = self.box.run()
        self.assertEqual(r.rc, 4, r)


if __name__ == "__main__":
    main()
