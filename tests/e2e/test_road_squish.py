"""Main mode on a Squish area: the message-base road over base.sqd and
base.sqi (lower-case names, as other programs on Linux write them), byte for
byte: acceptance, kludges in the control information, deleting and marking
received as KILL_MSG and CHECK_RCVD say, a base that stays consistent, and
the exit when the area cannot be opened."""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import sqwriter as sq  # noqa: E402
from harness import NorvoTestCase, cp, main  # noqa: E402
from runbytes import CRLF, MEMORY_LINE  # noqa: E402
from test_msgroad import DONE, TEMPLATE, body, item, three_messages_console  # noqa: E402

SOH = b"\x01"
BASE_CTL = ("PATH_TO_BASE Smsgs/base\r\n"
            "PATH_TO_*.NRV_FILES nrv\r\n"
            "AREA_NAME_LENGTH 10\r\n"
            "FIND_IT *,*,Rules,*,*\r\n")
WHEN = (2001, 3, 15, 14, 5, 8)


def echo(tag="RU.TEST", msgid="2:5020/1.3 12345678"):
    """Echomail as tossers store it: the kludges in the control information
    (no CR between them, a NUL after them), the rules in the text."""
    control = SOH + b"AREA:" + tag.encode() + SOH + b"MSGID: " + msgid.encode() + SOH + b"PID: w 1\0"
    return dict(control=control, text=body("Rule one.", "Rule two."))


def msg(content, subject="Rules", attr=0, when=WHEN):
    return sq.message(content["text"], control=content["control"], subj=subject, attr=attr, when=when)


def charter(tag, lines=(b"Rule one.", b"Rule two.", b"")):
    head = b"Rules of " + tag.encode() + b" from Area Keeper (2:5020/1.3) 15.03.2001 14:05"
    return b"AREA:" + tag.encode() + CRLF + head + CRLF + b"".join(l + CRLF for l in lines) + b"-- end\r\n"


class SquishRoadCase(NorvoTestCase):
    def setUp(self):
        super().setUp()
        self.box.path("nrv").mkdir()
        self.box.path("msgs").mkdir()
        self.box.write("norvo.tpl", TEMPLATE)

    def ctl(self, extra=""):
        self.box.write("norvo.ctl", BASE_CTL + extra)

    def area(self, messages, **kw):
        sq.write_base(str(self.box.path("msgs")), messages, **kw)

    def run_main(self, *args):
        r = self.box.run(*args)
        self.assertEqual(r.rc, 0, r)
        m = MEMORY_LINE.search(r.err)
        self.assertIsNotNone(m, r)
        r.err = r.err[:m.start()]
        self.assertEqual(sq.check(str(self.box.path("msgs"))), [])
        return r

    def states(self, n):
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

    def charters(self):
        return sorted(p.name for p in self.box.path("nrv").iterdir() if p.name.endswith(".NRV"))


class DeleteOrMark(SquishRoadCase):
    # Message 1 a charter that is stored, 2 one that the masks refuse, 3 a
    # charter already marked received.
    CASES = [
        # kill,  check, states,                   charters
        (None,  False, ["kept", "kept", "rcvd"], ["RUOTHER.NRV", "RUTEST.NRV"]),
        (None,  True,  ["rcvd", "rcvd", "rcvd"], ["RUTEST.NRV"]),
        ("YES", False, ["gone", "kept", "gone"], ["RUOTHER.NRV", "RUTEST.NRV"]),
        ("YES", True,  ["gone", "rcvd", "rcvd"], ["RUTEST.NRV"]),
        ("ALL", False, ["gone", "gone", "gone"], ["RUOTHER.NRV", "RUTEST.NRV"]),
        ("ALL", True,  ["gone", "gone", "gone"], ["RUTEST.NRV"]),
    ]

    def write_area(self):
        # The received message's index entry carries hash 0, as after a marking.
        self.area([msg(echo()), msg(echo("RU.SPAM"), subject="Hello"),
                   msg(echo("RU.OTHER"), attr=sq.ATTR_RECEIVED)])
        p = self.box.path("msgs/base.sqi")
        raw = bytearray(p.read_bytes())
        raw[32:36] = b"\0\0\0\0"
        p.write_bytes(bytes(raw))

    def test_table(self):
        for kill, check, states, charters in self.CASES:
            with self.subTest(kill=kill, check=check):
                self.setUp()
                extra = ("KILL_MSG %s\r\n" % kill if kill else "") + ("CHECK_RCVD Yes\r\n" if check else "")
                self.ctl(extra)
                self.write_area()
                r = self.run_main()
                self.assertEqual(self.states(3), states, r)
                self.assertEqual(self.charters(), charters)
                self.assertBytes(self.box.read("nrv/RUTEST.NRV"), charter("RU.TEST"))

    def test_console_and_second_run(self):
        self.ctl("KILL_MSG YES\r\nCHECK_RCVD Yes\r\n")
        self.write_area()
        r = self.run_main()
        done = DONE
        self.assertBytes(r.console, three_messages_console())
        r = self.run_main()
        self.assertEqual(self.states(3), ["gone", "rcvd", "rcvd"])
        self.assertIn(item(1, done) + CRLF + item(2, done) + CRLF, r.console)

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
                r = self.box.run(ident)
                self.assertEqual(r.rc, 4, r)
                err = cp("Невозможно открыть базу сообщений, работа прервана") + CRLF
                self.assertTrue(r.console.endswith(err), r)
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
