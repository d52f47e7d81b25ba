"""Main mode over areas and packets that other FidoNet programs wrote
(../shared/fixtures/peer: a Linux tosser's Squish, JAM and *.MSG areas and
packets, another tosser's JAM and *.MSG areas and packets), each copied
into the run's directory. The charters written must hold the texts as the
independent readers' dumps give them, line for line as our readers wrap
them (tests/e2e/readermodel.py), with control lines shown and not; the
tosser's first text line after control information without a NUL stays a
line of its own; and KILL_MSG ALL and CHECK_RCVD handle every message."""
import json
import os
import shutil
import stat
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import jamwriter as jam  # noqa: E402
import readermodel as rm  # noqa: E402
import sqwriter as sq  # noqa: E402
from harness import NorvoTestCase, cp, main  # noqa: E402
from runbytes import run_ok  # noqa: E402

PEER = Path(os.environ.get("NORVO_PEER_FIXTURES",
                           Path(__file__).resolve().parents[3] / "shared" / "fixtures" / "peer"))
WIDTH = 78


def latin(s):
    """A dump's byte string as the bytes it stands for."""
    return s.encode("latin-1")


def dump(folder, name):
    with open(PEER / folder / name, encoding="utf-8") as f:
        return json.load(f)


class PeerCase(NorvoTestCase):
    def setUp(self):
        if not PEER.is_dir():
            self.skipTest("no fixtures at %s" % PEER)
        super().setUp()
        self.box.path("nrv").mkdir()
        self.box.path("area").mkdir()
        self.box.write("norvo.tpl", "@TEXT\r\n")

    def copy(self, folder, *names, into="area"):
        """Copies fixture files (or a folder's files) into the run's
        directory, writable as the program opens them."""
        for name in names:
            src = PEER / folder / name
            files = sorted(src.iterdir()) if src.is_dir() else [src]
            dest = self.box.path(into)
            dest.mkdir(parents=True, exist_ok=True)
            for f in files:
                shutil.copyfile(f, dest / f.name)
                os.chmod(dest / f.name, stat.S_IRUSR | stat.S_IWUSR)

    def ctl(self, ident, extra=""):
        self.box.write("norvo.ctl", "PATH_TO_BASE %s\r\nPATH_TO_*.NRV_FILES nrv\r\nSTRING_LENGTH %d\r\n%s"
                       % (ident, WIDTH, extra))

    def charters(self):
        """The charter files written, by the area tag of their first line."""
        out = {}
        for p in self.box.path("nrv").iterdir():
            if p.suffix.upper() == ".NRV":
                data = p.read_bytes()
                first, _, rest = data.partition(b"\r\n")
                out[first[len(b"AREA:"):]] = rest
        return out

    def expect_charter(self, tag, lines, with_kludges, packet=False):
        got = self.charters()
        self.assertIn(tag, got)
        if packet:
            want = b"".join(l + b"\r\n" for l in lines if with_kludges or not l.startswith(b"^A"))
        else:
            want = rm.charter_text(lines, with_kludges)
        self.assertBytes(got[tag], want, tag.decode("latin-1"))


class SquishOfTheLinuxTosser(PeerCase):
    def carbon_copy(self):
        """The lines of the carbon copy (message 3): control information
        without a NUL, then the text."""
        layout = dump("hpt-squish", "books.sf.layout.json")
        sqd = (PEER / "hpt-squish" / "books.sf.sqd").read_bytes()
        frame = layout["message_frames"][2]
        start = frame["ofs"] + 28 + 238
        data = sqd[start:start + frame["msg_length"] - 238]
        return rm.squish_lines(data, frame["clen"], WIDTH)

    def test_first_text_line_kept_with_control_lines_off_and_on(self):
        lines = self.carbon_copy()
        self.assertIn(b" * Forwarded from area 'HAM.RADIO'", lines)
        for with_kludges in (False, True):
            with self.subTest(kludges=with_kludges):
                self.setUp()
                self.copy("hpt-squish", "books.sf.sqd", "books.sf.sqi")
                self.ctl("Sarea/books.sf", "WRITE_WITH_KLUDGES Yes\r\n" if with_kludges else "")
                r = run_ok(self)
                self.expect_charter(b"HAM.RADIO", lines, with_kludges)
                text = self.charters()[b"HAM.RADIO"]
                self.assertTrue(text.startswith((b"^A" if with_kludges else b" *")), text[:80])
                self.assertIn(b"\r\n * Forwarded from area 'HAM.RADIO'\r\nRules of HAM.RADIO\r\n", b"\r\n" + text)
                # The other four have no area line.
                self.assertEqual(r.console.count(cp("Письмо не содержит сслылки на область")), 4, r)

    def test_kill_all_deletes_every_message_and_check_rcvd_marks_them(self):
        self.copy("hpt-squish", "books.sf.sqd", "books.sf.sqi")
        self.ctl("Sarea/books.sf", "KILL_MSG ALL\r\n")
        run_ok(self)
        base, msgs = sq.read_base(str(self.box.path("area")), "books.sf")
        self.assertEqual(base["NumMsg"], 0)
        self.setUp()
        self.copy("hpt-squish", "books.sf.sqd", "books.sf.sqi")
        self.ctl("Sarea/books.sf", "CHECK_RCVD Yes\r\n")
        r = run_ok(self)
        self.assertEqual(r.console.count(cp("Письмо уже было обработано.")), 1, r)  # message 4
        base, msgs = sq.read_base(str(self.box.path("area")), "books.sf")
        # Every message marked; the tosser's leftover sixth index record
        # (no frame) is no message: the writer may keep it as it is or
        # drop it, but never makes it one.
        self.assertEqual(base["NumMsg"], 5)
        self.assertTrue(all(m[3]["attr"] & sq.ATTR_RECEIVED for m in msgs[:5]))
        self.assertTrue(all(m[:2] == (0xFFFFFFFF, 0xFFFFFFFF) for m in msgs[5:]), [m[:2] for m in msgs[5:]])


class JamOfTheLinuxTosser(PeerCase):
    def test_kludge_lines_first_then_the_text(self):
        fj = dump("hpt-jam", "ham.radio.fidonet-jam.json")
        h = fj["headers"][2]  # the carbon copy from LOCAL.463
        prefixes = {4: "MSGID: ", 5: "REPLY: ", 7: "PID: ", 8: "Via ", 2000: "", 2001: "SEEN-BY: ",
                    2002: "PATH: ", 2003: "FLAGS: "}
        kludges = b"".join(b"\x01" + prefixes[s["LoID"]].encode() + latin(s["data"])[:240] + b"\r"
                           for s in h["Subfields"] if s["LoID"] in prefixes)
        lines = rm.jam_lines(kludges + latin("\r".join(h["text_lines"])), WIDTH)
        for with_kludges in (False, True):
            with self.subTest(kludges=with_kludges):
                self.setUp()
                self.copy("hpt-jam", "ham.radio.jhr", "ham.radio.jdt", "ham.radio.jdx")
                self.ctl("Jarea/ham.radio", "WRITE_WITH_KLUDGES Yes\r\n" if with_kludges else "")
                run_ok(self)
                self.expect_charter(b"LOCAL.463", lines, with_kludges)

    def test_kill_all_deletes_the_live_messages_only(self):
        self.copy("hpt-jam", "ham.radio.jhr", "ham.radio.jdt", "ham.radio.jdx")
        self.ctl("Jarea/ham.radio", "KILL_MSG ALL\r\n")
        r = run_ok(self)
        base, msgs = jam.read_base(str(self.box.path("area")), "ham.radio")
        self.assertEqual(base["ActiveMsgs"], 0, r)
        # Five live messages, each deleted once: the tosser's counter 6 grows by 5.
        self.assertEqual(base["ModCounter"], 11)
        self.assertTrue(all(ofs == -1 for _, (crc, ofs), _, _, _ in msgs))


class FidoOfTheLinuxTosser(PeerCase):
    def test_area_line_of_a_carbon_copy(self):
        raw = dump("hpt-msg", "local.463.raw.json")
        m = raw["messages"][0]  # 1.msg, "AREA:BOOKS.SF" as its first line
        lines = rm.fido_lines(latin("\r".join(m["text_lines"])), WIDTH)
        for with_kludges in (False, True):
            with self.subTest(kludges=with_kludges):
                self.setUp()
                self.copy("hpt-msg", "local.463")
                self.ctl("Farea", "AREA_MSG_IDENT AREA:\r\n" + ("WRITE_WITH_KLUDGES Yes\r\n" if with_kludges else ""))
                run_ok(self)
                self.expect_charter(b"BOOKS.SF", lines, with_kludges)
                self.assertEqual(sorted(os.listdir(self.box.path("area"))), raw["files"])

    def test_kill_all_and_check_rcvd(self):
        self.copy("crashmail-msg", "garden.ru")
        self.ctl("Farea", "KILL_MSG ALL\r\n")
        run_ok(self)
        self.assertEqual(os.listdir(self.box.path("area")), [])
        self.setUp()
        self.copy("hpt-msg", "local.463")
        self.ctl("Farea", "CHECK_RCVD Yes\r\n")
        r = run_ok(self)
        self.assertEqual(r.console.count(cp("Письмо уже было обработано.")), 1, r)  # 5.msg
        for name in os.listdir(self.box.path("area")):
            attr = self.box.read("area/" + name)[186]
            self.assertTrue(attr & 0x04, name)


class PacketsOfOtherPrograms(PeerCase):
    def test_charters_of_every_packet(self):
        for folder, name in (("hpt-pkt", "hpt-scan"), ("txt2pkt-pkt", "txt2pkt-sysop-rules"),
                             ("crashwrite-pkt", "crashwrite-garden-rules")):
            pkt = dump(folder, name + ".json")
            # The charter of each area comes from its last message.
            last = {}
            for m in pkt["messages"]:
                if m["area"]:
                    last[latin(m["area"])] = m
            for with_kludges in (False, True):
                with self.subTest(packet=name, kludges=with_kludges):
                    self.setUp()
                    self.copy(folder, name + ".pkt", into="in")
                    self.ctl("Pin", "WRITE_WITH_KLUDGES Yes\r\n" if with_kludges else "")
                    r = run_ok(self)
                    self.assertEqual(sorted(self.charters()), sorted(last), r)
                    for tag, m in last.items():
                        text = latin("\r".join(m["text_lines"][1:])) + b"\0"
                        self.expect_charter(tag, rm.read_string_lines(text, WIDTH), with_kludges, packet=True)


if __name__ == "__main__":
    main()
