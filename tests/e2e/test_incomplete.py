"""A packet that ends inside a message's text (still being received, or cut
by a full disk): the message is not stored, the run says so, and the next
run, with the packet whole, stores it."""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import pktwriter as pw  # noqa: E402
from harness import NorvoTestCase, cp, main  # noqa: E402
from runbytes import CLOSING, CRLF, STAMP, row  # noqa: E402

CTL = ("PATH_TO_BASE Pin\r\n"
       "PATH_TO_*.NRV_FILES nrv\r\n"
       "TPL_FILE norvo.tpl\r\n"
       "UPDATE_FILES.BBS Yes\r\n"
       "AREA_NAME_LENGTH 10\r\n")
OLD = b"AREA:RU.TEST\r\nRule 1. Be polite.\r\nRule 2. No ads.\r\n"
INCOMPLETE = cp("Письмо не окончено (пакет обрезан или ещё принимается), оставлено до следующего запуска")


class Incomplete(NorvoTestCase):
    def setUp(self):
        super().setUp()
        self.box.path("in").mkdir()
        self.box.write("norvo.ctl", CTL)
        self.box.write("norvo.tpl", "@TEXT\r\n")
        self.box.write("nrv/RUTEST.NRV", OLD)
        self.box.write("nrv/Files.BBS", b"RUTEST.NRV    RU.TEST\r\n")
        text = pw.text("RU.TEST", ["Rule 1. Be polite.", "Rule 2. No ads.", "Rule 3. Quote little."],
                       msgid="2:5020/1 1", tear=None)
        first = pw.message(pw.text("RU.OTHER", ["Other rules."]), subject="Rules")
        self.whole = pw.packet([first, pw.message(text, subject="Rules")])
        # Cut after the MSGID line, inside the second rule.
        self.cut = self.whole[:self.whole.index(b"Rule 2.") + 3]

    def test_a_message_cut_after_its_msgid_line_is_left_for_the_next_run(self):
        self.box.write("in/A.PKT", self.cut)
        r = self.box.run()
        self.assertEqual(r.rc, 0, r)
        self.assertBytes(self.box.read("nrv/RUTEST.NRV"), OLD)
        self.assertIn(INCOMPLETE + CRLF, r.console)
        log = self.box.read("norvo.log")
        self.assertIn(CRLF + INCOMPLETE + CRLF, log)
        self.assertNotIn(cp("обновлен"), log)
        # The message before it is stored; the run counts one trouble.
        self.assertTrue(self.box.exists("nrv/RUOTHER.NRV"))
        self.assertIn(row("Всего писем обработано", 1) + row("Было добавлено правил", 1)
                      + row("Маленьких неприятностей было", 1) + CLOSING, log)
        # Now the packet has arrived whole.
        self.box.path("norvo.log").unlink()
        self.box.write("in/A.PKT", self.whole)
        r = self.box.run()
        self.assertEqual(r.rc, 0, r)
        self.assertBytes(self.box.read("nrv/RUTEST.NRV"),
                         b"AREA:RU.TEST\r\nRule 1. Be polite.\r\nRule 2. No ads.\r\nRule 3. Quote little.\r\n")
        self.assertNotIn(INCOMPLETE, self.box.read("norvo.log"))

    def test_a_message_cut_before_any_line_end_is_not_stored_either(self):
        self.box.write("in/A.PKT", self.whole[:self.whole.index(b"AREA:RU.TEST") + 14])
        r = self.box.run()
        self.assertEqual(r.rc, 0, r)
        self.assertBytes(self.box.read("nrv/RUTEST.NRV"), OLD)
        self.assertIn(CRLF + INCOMPLETE + CRLF, self.box.read("norvo.log"))
        self.assertTrue(self.box.read("norvo.log").startswith(STAMP))


if __name__ == "__main__":
    main()
