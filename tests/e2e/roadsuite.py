"""What the message-base road suites share (test_msgroad.py and the
test_road_*.py of each format): the control file and template of a road
run, the echomail texts, the console bytes of the three-message area, the
charter file a run writes, and the KILL_MSG x CHECK_RCVD table with its
setup.

A format's suite derives its case from RoadCase, names its identifier and
says how to write its area and read back what is left of each message; the
table and the first and second run then come from DeleteOrMarkTable.
"""
from harness import NorvoTestCase, cp
from runbytes import BANNER, COMPILING, CRLF, row, run_ok, summary

SOH = b"\x01"
BASE_CTL = ("PATH_TO_BASE Fmsgs\r\n"
            "PATH_TO_*.NRV_FILES nrv\r\n"
            "AREA_NAME_LENGTH 10\r\n"
            "FIND_IT *,*,Rules,*,*\r\n")
TEMPLATE = ("Rules of @AREATAG from @FROMNAME (@FROMADDR) @SENDDATE(dd.mm.yyyy hh:ii)\r\n"
            "@TEXT\r\n"
            "-- end\r\n")
RULES = (b"Rule one.", b"Rule two.")
# The last line of the console when the area cannot be opened (exit code 4).
CANNOT_OPEN = cp("Невозможно открыть базу сообщений, работа прервана") + CRLF
DONE = cp("Письмо уже было обработано.")


def body(*lines):
    """A message text: the lines, each ended by CR."""
    return b"".join((l.encode("cp866") if isinstance(l, str) else l) + b"\r" for l in lines)


def echo(tag="RU.TEST", marker=SOH + b"AREA:", msgid="2:5020/1.3 12345678"):
    """An echomail text: the area marker, MSGID, PID, two rules."""
    return body(marker + tag.encode(), SOH + b"MSGID: " + msgid.encode(), SOH + b"PID: w 1",
                "Rule one.", "Rule two.")


def item(n, text=b""):
    return f"{n:5d} ".encode() + text


def filed(name, tag, word="добавлен"):
    return cp("Файл ") + name.encode().ljust(13) + cp("от ") + tag.encode().ljust(10) + cp(word) + CRLF


def console(road, tail):
    return (BANNER + COMPILING + CRLF + cp(" --- Основной режим --- ") + CRLF + road
            + CRLF + CRLF + BANNER + tail)


def three_messages_console():
    """The console of the first run (KILL_MSG YES, CHECK_RCVD Yes) over the
    three messages every road suite writes: a charter filed, a message no
    mask accepts, one received already."""
    road = (item(1) + CRLF + filed("RUTEST.NRV", "RU.TEST")
            + item(2, cp("Письмо не подошло к маске допустимых")) + CRLF
            + item(3, DONE) + CRLF)
    rows = (row("Всего писем обработано", 3) + row("Было добавлено правил", 1)
            + row("Писем с аттрибутом Rcvd", 1) + row("Не подошло к маскам", 1))
    return console(road, summary(rows))


def charter(tag, lines=RULES, head=None, empty_last=True):
    """The charter file of the road template. The *.MSG, Hudson and Ezycom
    readers give an empty line after the text's last line end (empty_last);
    the Squish and JAM suites pass the lines as their readers give them."""
    head = head if head is not None else (
        b"Rules of " + tag.encode() + b" from Area Keeper (2:5020/1.3) 15.03.2001 14:05")
    return (b"AREA:" + tag.encode() + CRLF + head + CRLF + b"".join(l + CRLF for l in lines)
            + (CRLF if empty_last else b"") + b"-- end\r\n")


def kill_check(kill, check):
    """The control lines of one row of the table."""
    return ("KILL_MSG %s\r\n" % kill if kill else "") + ("CHECK_RCVD Yes\r\n" if check else "")


class RoadCase(NorvoTestCase):
    """A sandbox with the charter directory and the road template; the
    control file names the area by IDENT."""
    IDENT = "Fmsgs"
    DIRS = ("nrv",)

    def setUp(self):
        super().setUp()
        for d in self.DIRS:
            self.box.path(d).mkdir()
        self.box.write("norvo.tpl", TEMPLATE)

    def ctl(self, extra="", base=None):
        self.box.write("norvo.ctl", BASE_CTL.replace("Fmsgs", base or self.IDENT) + extra)

    def run_main(self, *args):
        r = run_ok(self, *args)
        self.check_base()
        return r

    def check_base(self):
        """After a clean run: the format's own consistency check of the area."""

    def charters(self):
        return sorted(p.name for p in self.box.path("nrv").iterdir() if p.name.endswith(".NRV"))

    def assert_cannot_open(self, ident=None):
        """A run on an area that cannot be opened: exit code 4 and the last
        console line that says so."""
        r = self.box.run(*([ident] if ident else []))
        self.assertEqual(r.rc, 4, r)
        self.assertTrue(r.console.endswith(CANNOT_OPEN), r)
        return r


# An area of three messages: 1 a charter that is stored, 2 one that the
# masks refuse, 3 a charter already marked received. For each KILL_MSG and
# CHECK_RCVD: what is left of each message, and which charters were written.
ROAD_CASES = [
    # kill,  check, 1,      2,      3,      charters
    (None,  False, ("kept", "kept", "rcvd"), ["RUOTHER.NRV", "RUTEST.NRV"]),
    (None,  True,  ("rcvd", "rcvd", "rcvd"), ["RUTEST.NRV"]),
    ("YES", False, ("gone", "kept", "gone"), ["RUOTHER.NRV", "RUTEST.NRV"]),
    ("YES", True,  ("gone", "rcvd", "rcvd"), ["RUTEST.NRV"]),
    ("ALL", False, ("gone", "gone", "gone"), ["RUOTHER.NRV", "RUTEST.NRV"]),
    ("ALL", True,  ("gone", "gone", "gone"), ["RUTEST.NRV"]),
]


class DeleteOrMarkTable:
    """The KILL_MSG x CHECK_RCVD table over the three-message area, mixed
    into a RoadCase. The suite gives write_area() and states() ('gone',
    'rcvd' or 'kept' for what the area holds), and may widen the states
    expected (expected_states) or check more around each run
    (before_table_run, after_table_run)."""
    CASES = ROAD_CASES

    def charter_of_table(self, tag):
        return charter(tag)

    def expected_states(self, states):
        return list(states)

    def before_table_run(self):
        return None

    def after_table_run(self, states, before):
        pass

    def test_table(self):
        for kill, check, states, charters in self.CASES:
            with self.subTest(kill=kill, check=check):
                self.setUp()
                self.ctl(kill_check(kill, check))
                self.write_area()
                before = self.before_table_run()
                r = self.run_main()
                self.assertEqual(self.states(), self.expected_states(states), r)
                self.assertEqual(self.charters(), charters)
                self.assertBytes(self.box.read("nrv/RUTEST.NRV"), self.charter_of_table("RU.TEST"))
                self.after_table_run(states, before)

    def first_and_second_run(self):
        """KILL_MSG YES and CHECK_RCVD Yes: the console of the first run, and
        a second run that finds messages 1 and 2 done; its result."""
        self.ctl("KILL_MSG YES\r\nCHECK_RCVD Yes\r\n")
        self.write_area()
        r = self.run_main()
        self.assertBytes(r.console, three_messages_console())
        r = self.run_main()
        self.assertIn(item(1, DONE) + CRLF + item(2, DONE) + CRLF, r.console)
        return r
