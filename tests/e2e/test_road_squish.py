"""Main mode on a Squish area: the message-base road over base.sqd and
base.sqi (lower-case names, as other programs on Linux write them), byte for
byte: acceptance, kludges in the control information, deleting and marking
received as KILL_MSG and CHECK_RCVD say, a base that stays consistent, and
the exit when the area cannot be opened."""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import sqwriter as sq  # noqa: E402
from harness import main  # noqa: E402
from roadsuite import RULES, SOH, DeleteOrMarkTable, RoadCase, body  # noqa: E402
from roadsuite import charter as road_charter  # noqa: E402

WHEN = (2001, 3, 15, 14, 5, 8)


def echo(tag="RU.TEST", msgid="2:5020/1.3 12345678"):
    """Echomail as tossers store it: the kludges in the control information
    (no CR between them, a NUL after them), the rules in the text."""
    control = SOH + b"AREA:" + tag.encode() + SOH + b"MSGID: " + msgid.encode() + SOH + b"PID: w 1\0"
    return dict(control=control, text=body("Rule one.", "Rule two."))


def msg(content, subject="Rules", attr=0, when=WHEN):
    return sq.message(content["text"], control=content["control"], subj=subject, attr=attr, when=when)


def charter(tag, lines=RULES + (b"",)):
    """The charter file, with the lines as the Squish reader gives them."""
    return road_charter(tag, lines, empty_last=False)


class SquishRoadCase(RoadCase):
    IDENT = "Smsgs/base"
    DIRS = ("nrv", "msgs")

    def area(self, messages, **kw):
        sq.write_base(str(self.box.path("msgs")), messages, **kw)

    def check_base(self):
        self.assertEqual(sq.check(str(self.box.path("msgs"))), [])

    def states(self, n=3):
        """'gone', 'rcvd' or 'kept' for messages 1..n."""
        _, msgs = sq.read_base(str(self.box.path("msgs")))
        held = {uid: (fields["attr"], h) for uid, h, _, fields, _ in msgs}
        out = []
        for u in range(1, n + 1):
            if u not in held:
                out.append("gone")
                continue
            attr, h = held[u]
            rcvd = bool(attr & sq.ATTR_RECEIVED)
            self.assertEqual(h == 0, rcvd, "index hash of message %d" % u)
            out.append("rcvd" if rcvd else "kept")
        return out


class DeleteOrMark(DeleteOrMarkTable, SquishRoadCase):
    def charter_of_table(self, tag):
        return charter(tag)

    def write_area(self):
        # The received message's index entry carries hash 0, as after a marking.
        self.area([msg(echo()), msg(echo("RU.SPAM"), subject="Hello"),
                   msg(echo("RU.OTHER"), attr=sq.ATTR_RECEIVED)])
        p = self.box.path("msgs/base.sqi")
        raw = bytearray(p.read_bytes())
        raw[32:36] = b"\0\0\0\0"
        p.write_bytes(bytes(raw))

    def test_console_and_second_run(self):
        self.first_and_second_run()
        self.assertEqual(self.states(3), ["gone", "rcvd", "rcvd"])

    def test_deleting_every_message_frees_every_frame(self):
        self.ctl("KILL_MSG ALL\r\n")
        self.area([msg(echo("RU.A%d" % k)) for k in range(5)])
        self.run_main()
        base, msgs = sq.read_base(str(self.box.path("msgs")))
        self.assertEqual((base["NumMsg"], base["BeginFrame"], base["LastFrame"], msgs), (0, 0, 0, []))
        self.assertEqual(base["FreeFrame"], sq.BASE_SIZE)
        self.assertEqual(len(self.charters()), 5)


class Text(SquishRoadCase):
    def test_kludges_in_the_control_information_shown(self):
        self.ctl("WRITE_WITH_KLUDGES Yes\r\n")
        self.area([msg(echo())])
        self.run_main()
        self.assertBytes(self.box.read("nrv/RUTEST.NRV"), charter(
            "RU.TEST", [b"^AAREA:RU.TEST", b"^AMSGID: 2:5020/1.3 12345678", b"^APID: w 1",
                        b"Rule one.", b"Rule two.", b""]))

    def test_marker_in_the_text_and_a_text_without_final_cr(self):
        self.ctl()
        self.area([sq.message(body("First.") + SOH + b"AREA:RU.TEST\r" + SOH + b"MSGID: 2:5020/1.3 1\rRule.",
                              when=WHEN)])
        self.run_main()
        self.assertBytes(self.box.read("nrv/RUTEST.NRV"), charter("RU.TEST", [b"First.", b"Rule."]))

    def test_byte_141_is_dropped(self):
        self.ctl()
        self.area([msg(dict(control=echo()["control"], text=body(b"Rule \x8d one.")))])
        self.run_main()
        self.assertBytes(self.box.read("nrv/RUTEST.NRV"), charter("RU.TEST", [b"Rule  one.", b""]))


class CannotOpen(SquishRoadCase):
    def test_exit_4(self):
        long_dir = "d" * 90
        self.box.path(long_dir).mkdir()
        sq.write_base(str(self.box.path(long_dir)), [msg(echo())])
        for ident in ("Smsgs/none", "Snowhere/base", "S" + long_dir + "/base"):
            with self.subTest(ident=ident):
                self.ctl()
                self.area([msg(echo())])
                self.assert_cannot_open(ident)
        self.assertEqual(self.charters(), [])

    def test_missing_index(self):
        self.ctl()
        self.area([msg(echo())])
        self.box.path("msgs/base.sqi").unlink()
        r = self.box.run()
        self.assertEqual(r.rc, 4, r)
        self.assertFalse(self.box.exists("msgs/base.sqi"))


if __name__ == "__main__":
    main()
