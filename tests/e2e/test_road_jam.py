"""Main mode on a JAM area: the message-base road over base.jhr, base.jdt and
base.jdx (lower-case names, as other programs on Linux write them), byte for
byte: acceptance, kludge lines from the subfields, deleting and marking
received as KILL_MSG and CHECK_RCVD say, a base that stays consistent, and
the exit when the area cannot be opened."""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import jamwriter as jam  # noqa: E402
from harness import main  # noqa: E402
from roadsuite import RULES, DeleteOrMarkTable, RoadCase, body  # noqa: E402
from roadsuite import charter as road_charter  # noqa: E402
from runbytes import row  # noqa: E402

WHEN = (2001, 3, 15, 14, 5, 8)


def echo(tag="RU.TEST", msgid="2:5020/1.3 12345678"):
    """Echomail as tossers store it: the area line, MSGID and PID as
    subfields, SEEN-BY and PATH too, the rules in the text."""
    return [(jam.SUB_KLUDGE, "AREA:" + tag), (jam.SUB_MSGID, msgid), (jam.SUB_PID, "w 1"),
            (jam.SUB_SEENBY, "5020/1 2"), (jam.SUB_PATH, "5020/1")]


def msg(kludges, subject="Rules", attr=jam.ATTR_TYPEECHO, text=None, when=WHEN):
    return jam.message(text if text is not None else body("Rule one.", "Rule two."), kludges=kludges,
                       subj=subject, attr=attr, when=when)


def charter(tag, lines=RULES):
    """The charter file; the JAM reader hands out no empty line after the
    text's last line end."""
    return road_charter(tag, lines, empty_last=False)


class JamRoadCase(RoadCase):
    IDENT = "Jmsgs/base"
    DIRS = ("nrv", "msgs")

    def area(self, messages, **kw):
        jam.write_base(str(self.box.path("msgs")), messages, **kw)

    def check_base(self):
        self.assertEqual(jam.check(str(self.box.path("msgs"))), [])

    def states(self):
        """'gone', 'rcvd' or 'kept' for every message."""
        _, msgs = jam.read_base(str(self.box.path("msgs")))
        out = []
        for _, _, fields, _, _ in msgs:
            if fields is None:
                out.append("gone")
            else:
                out.append("rcvd" if fields["Attribute"] & jam.ATTR_RECEIVED else "kept")
        return out


class DeleteOrMark(DeleteOrMarkTable, JamRoadCase):
    def charter_of_table(self, tag):
        return charter(tag)

    def write_area(self):
        self.area([msg(echo()), msg(echo("RU.SPAM"), subject="Hello"),
                   msg(echo("RU.OTHER"), attr=jam.ATTR_TYPEECHO | jam.ATTR_RECEIVED)])

    def test_console_and_second_run(self):
        self.first_and_second_run()
        self.assertEqual(self.states(), ["gone", "rcvd", "rcvd"])

    def test_marking_changes_only_the_attribute(self):
        self.ctl("CHECK_RCVD Yes\r\n")
        self.write_area()
        before = [self.box.read("msgs/base." + e) for e in ("jhr", "jdt", "jdx")]
        self.run_main()
        after = [self.box.read("msgs/base." + e) for e in ("jhr", "jdt", "jdx")]
        self.assertEqual(after[1:], before[1:])
        diff = [k for k in range(len(before[0])) if before[0][k] != after[0][k]]
        _, msgs = jam.read_base(str(self.box.path("msgs")))
        attr_bytes = {msgs[i][1][1] + 52 for i in (0, 1)}  # the attribute's low byte of 1 and 2
        self.assertEqual(set(diff), attr_bytes)

    def test_deleted_messages_and_a_base_number(self):
        self.ctl("KILL_MSG ALL\r\n")
        self.area([msg(echo("RU.A%d" % k)) for k in range(5)], base_num=300, deleted=(2, 4))
        r = self.run_main()
        self.assertEqual(self.states(), ["gone"] * 5)
        self.assertEqual(self.charters(), ["RUA0.NRV", "RUA2.NRV", "RUA4.NRV"])
        self.assertIn(row("Всего писем обработано", 3), r.console)
        base, _ = jam.read_base(str(self.box.path("msgs")))
        self.assertEqual((base["ActiveMsgs"], base["ModCounter"], base["BaseMsgNum"]), (0, 3, 300))


class Text(JamRoadCase):
    def test_kludges_from_the_subfields_shown(self):
        self.ctl("WRITE_WITH_KLUDGES Yes\r\n")
        self.area([msg(echo())])
        self.run_main()
        self.assertBytes(self.box.read("nrv/RUTEST.NRV"), charter(
            "RU.TEST", [b"^AAREA:RU.TEST", b"^AMSGID: 2:5020/1.3 12345678", b"^APID: w 1",
                        b"^ASEEN-BY: 5020/1 2", b"^APATH: 5020/1", b"Rule one.", b"Rule two."]))

    def test_marker_in_the_text_and_a_text_without_final_cr(self):
        self.ctl()
        self.area([msg([], text=body("First.") + b"\x01AREA:RU.TEST\r\x01MSGID: 2:5020/1.3 1\rRule.")])
        self.run_main()
        self.assertBytes(self.box.read("nrv/RUTEST.NRV"), charter("RU.TEST", [b"First.", b"Rule."]))

    def test_byte_141_is_dropped(self):
        self.ctl()
        self.area([msg(echo(), text=body(b"Rule \x8d one."))])
        self.run_main()
        self.assertBytes(self.box.read("nrv/RUTEST.NRV"), charter("RU.TEST", [b"Rule  one."]))


class CannotOpen(JamRoadCase):
    def test_exit_4(self):
        long_dir = "d" * 125
        self.box.path(long_dir).mkdir()
        jam.write_base(str(self.box.path(long_dir)), [msg(echo())])
        for ident in ("Jmsgs/none", "Jnowhere/base", "J" + long_dir + "/base"):
            with self.subTest(ident=ident):
                self.ctl()
                self.area([msg(echo())])
                self.assert_cannot_open(ident)
        self.assertEqual(self.charters(), [])

    def test_missing_or_short_files(self):
        for what in ("jdx", "jdt", "short"):
            with self.subTest(what=what):
                self.setUp()
                self.ctl()
                self.area([msg(echo())])
                if what == "short":
                    p = self.box.path("msgs/base.jhr")
                    p.write_bytes(p.read_bytes()[:1000])
                else:
                    self.box.path("msgs/base." + what).unlink()
                r = self.box.run()
                self.assertEqual(r.rc, 4, r)
                self.assertFalse(self.box.exists("msgs/base." + what) and what != "short")
                self.assertEqual(self.charters(), [])


if __name__ == "__main__":
    main()
