"""Main mode on packets: charter acceptance and writing, byte for byte."""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import pktwriter as pw  # noqa: E402
from harness import NorvoTestCase, cp, main  # noqa: E402
from runbytes import (BANNER, CLOSING, COMPILING, CRLF, MEMORY_LINE, NOW, OLD, STAMP,  # noqa: E402,F401
                      nothing_found, row, run_ok, sta, summary)

BASE_CTL = ("PATH_TO_BASE Pin\r\n"
            "PATH_TO_*.NRV_FILES nrv\r\n"
            "UPDATE_FILES.BBS Yes\r\n"
            "AREA_NAME_LENGTH 10\r\n")

TEMPLATE = ("; the charter template\r\n"
            "Rules of @AREATAG from @FROMNAME (@FROMADDR) @SENDDATE(dd.mm.yyyy)\r\n"
            "\r\n"
            "@TEXT\r\n"
            "-- @ISNEW\r\n")

BODY = ["Rule one.", "Rule two."]


def console(road, tail, compiled=True, ident=b" "):
    """The whole console of a main-mode run up to the memory line: banner,
    the road, the summary (the memory line is the start-up's own)."""
    return (BANNER + (COMPILING if compiled else b"") + CRLF
            + cp(" --- Основной режим ---") + ident + CRLF + road
            + CRLF + CRLF + BANNER + tail)


def looking(name, orig="1:234/100.0", dest="1:234/200.0"):
    return cp("Просматриваю ") + name.encode().ljust(13) + f"{orig} -> {dest}".encode() + CRLF


def item(n, text=b""):
    return f"{n:5d} ".encode() + text


def filed(name, tag, word, width=10):
    return (cp("Файл ") + name.encode().ljust(13) + cp("от ") + tag.encode().ljust(width)
            + cp(word) + CRLF)


def charter_text(area="RU.TEST", msgid="2:5020/1.3 12345678", lines=BODY, tear="--- x"):
    return pw.text(area, lines, msgid=msgid, pid="pktwriter 1", tear=tear,
                   origin="Test (2:5020/1.3)", seenby="5020/1 2", path="5020/1")


def msg(body, subject="Rules", fromname="Area Keeper", date="15 Mar 98  08:00:00", **kw):
    return pw.message(body, fromname=fromname, subject=subject, date=date, **kw)


EXPECTED_CHARTER = (b"AREA:RU.TEST\r\n"
                    b"Rules of RU.TEST from Area Keeper (2:5020/1.3) 15.03.1998\r\n"
                    b"\r\n"
                    b"Rule one.\r\nRule two.\r\n--- x\r\n * Origin: Test (2:5020/1.3)\r\n"
                    b"SEEN-BY: 5020/1 2\r\n")


class MainModeCase(NorvoTestCase):
    def setUp(self):
        super().setUp()
        self.box.path("in").mkdir()
        self.box.path("nrv").mkdir()
        self.box.write("norvo.tpl", TEMPLATE)

    def ctl(self, extra=""):
        self.box.write("norvo.ctl", BASE_CTL + extra)

    def pkt(self, name, messages, **hdr):
        self.box.write("in/" + name, pw.packet(messages, **hdr))

    def run_main(self, *args):
        return run_ok(self, *args)

    def log(self):
        return self.box.read("norvo.log")


class NewCharter(MainModeCase):
    def test_new_charter_whole_run(self):
        self.ctl()
        self.pkt("MAILPACK.PKT", [msg(charter_text())], dest=(1, 234, 200, 1))
        r = self.run_main()
        road = (looking("MAILPACK.PKT", dest="1:234/200.1") + item(1) + CRLF
                + filed("RUTEST.NRV", "RU.TEST", "добавлен"))
        rows = row("Всего писем обработано", 1) + row("Было добавлено правил", 1)
        self.assertBytes(r.console, console(road, summary(rows)))
        self.assertBytes(self.box.read("nrv/RUTEST.NRV"), EXPECTED_CHARTER + b"-- TRUE\r\n")
        self.assertBytes(self.box.read("nrv/Files.BBS"), b"RUTEST.NRV    RU.TEST\r\n")
        self.assertBytes(self.box.read("norvo.sta"), sta("RU.TEST", addr=(2, 5020, 1, 3)))
        self.assertBytes(self.log(), STAMP + cp(" --- Основной режим --- ") + CRLF
                         + filed("RUTEST.NRV", "RU.TEST", "добавлен") + rows + CLOSING)
        # Nothing but the charter and the list is left in the charter directory.
        self.assertEqual(sorted(p.name for p in self.box.path("nrv").iterdir()),
                         ["Files.BBS", "RUTEST.NRV"])

    def test_identifier_from_command_line_lower_case_p(self):
        self.box.write("norvo.ctl", BASE_CTL.replace("PATH_TO_BASE Pin", "PATH_TO_BASE Pnowhere"))
        self.pkt("A.PKT", [msg(charter_text())])
        self.run_main("pin")
        self.assertTrue(self.log().startswith(STAMP + cp(" --- Основной режим ---") + b" pin ---\r\n"))
        self.assertTrue(self.box.exists("nrv/RUTEST.NRV"))

    def test_a_long_packet_directory_from_the_command_line_is_taken_whole(self):
        # A deep inbound with blanks and mixed case, its path well over the
        # 99 characters of PATH_TO_BASE: every packet in it is read.
        self.ctl()
        deep = self.box.path("Mail Inbound")
        while len(str(deep)) < 150:
            deep = deep / "Deep.Dir Level"
        deep.mkdir(parents=True)
        (deep / "A.PKT").write_bytes(pw.packet([msg(charter_text())]))
        ident = "p" + str(deep)
        self.assertGreater(len(ident), 150)
        self.run_main(ident)
        self.assertBytes(self.box.read("nrv/RUTEST.NRV"), EXPECTED_CHARTER + b"-- TRUE\r\n")
        self.assertBytes(self.box.read("nrv/Files.BBS"), b"RUTEST.NRV    RU.TEST\r\n")
        self.assertTrue(self.log().startswith(STAMP + cp(" --- Основной режим --- ") + ident.encode() + b" ---\r\n"),
                        self.log()[:300])

    def test_failures_logged_without_a_line_end_leave_the_summary_rows_on_lines_of_their_own(self):
        # Both sorts fail: Files.BBS was never made, and the FAQ-server list
        # is a directory. Each failure is logged as its text stands, without
        # a line end; whatever line follows it begins a line of its own.
        # (The directory ends in "/", so both builds show it so.)
        self.ctl("PATH_TO_*.NRV_FILES nrv/\r\n"
                 "UPDATE_FILES.BBS No\r\nSORT_FILES.BBS Yes\r\nUPDATE_FAQ_SERVER_CONFIG Yes\r\n"
                 "REAL_LIST_FILE lst\r\nHEADER_OF_LIST lhead.txt\r\nREAL_CONFIG_FILE faq.cfg\r\n"
                 "HEADER_OF_CONFIG chead.txt\r\nSORT_FAQ_SERVER_LIST Yes\r\n")
        self.box.write("lhead.txt", "; list\r\n")
        self.box.write("chead.txt", "; config\r\n")
        self.box.path("lst").mkdir()
        self.pkt("A.PKT", [msg(charter_text())])
        r = self.run_main()
        faq = cp("Возникла ошибка 3 при работе с файлами FAQ Server") + CRLF
        sort1 = cp("Произошла ошибка с кодом 1 при сортировке Files.bbs")
        sort2 = cp("Произошла ошибка с кодом 1 при сортировке листа")
        rows = (row("Всего писем обработано", 1) + row("Было добавлено правил", 1)
                + row("Маленьких неприятностей было", 3))
        road = (looking("A.PKT") + item(1) + CRLF + filed("RUTEST.NRV", "RU.TEST", "добавлен") + faq
                + CRLF + cp("Сортировка файла ") + b"nrv/Files.BBS" + CRLF + sort1 + CRLF
                + cp("Сортировка файла ") + b"lst" + CRLF + CRLF + sort2 + CRLF)
        self.assertBytes(r.console, console(road, summary(rows)))
        self.assertBytes(self.log(), STAMP + cp(" --- Основной режим --- ") + CRLF
                         + filed("RUTEST.NRV", "RU.TEST", "добавлен") + faq
                         + sort1 + CRLF + sort2 + CRLF + rows + CLOSING)

    def test_other_identifier_takes_the_message_base_road(self):
        # "in" names no message area: the run ends with exit code 4.
        self.ctl()
        self.pkt("A.PKT", [msg(charter_text())])
        r = self.box.run("in")
        self.assertEqual(r.rc, 4, r)
        self.assertFalse(self.box.exists("nrv/RUTEST.NRV"))
        self.assertTrue(r.console.endswith(cp("Невозможно открыть базу сообщений, работа прервана") + CRLF), r)

    def test_update_of_an_existing_charter(self):
        self.ctl()
        self.box.write("nrv/RUTEST.NRV", b"AREA:RU.TEST\r\nold text\r\n")
        self.box.write("norvo.sta", sta("RU.TEST", first=OLD, last=OLD, addr=(1, 1, 1, 0)))
        self.pkt("A.PKT", [msg(charter_text())])
        self.run_main()
        self.assertBytes(self.box.read("nrv/RUTEST.NRV"), EXPECTED_CHARTER + b"-- FALSE\r\n")
        self.assertBytes(self.box.read("norvo.sta"),
                         sta("RU.TEST", first=OLD, last=NOW, addr=(2, 5020, 1, 3)))
        self.assertBytes(self.log(), STAMP + cp(" --- Основной режим --- ") + CRLF
                         + filed("RUTEST.NRV", "RU.TEST", "обновлен")
                         + row("Всего писем обработано", 1) + row("Было обновлено правил", 1)
                         + CLOSING)

    def test_priority_of_a_file_echo_charter(self):
        self.ctl()
        old = b"AREA:RU.TEST\r\nfrom the file echo\r\n"
        self.box.write("nrv/RUTEST.NRV", old)
        record = sta("RU.TEST", first=OLD, last=OLD, addr=(1, 1, 1, 0), flags=1)
        self.box.write("norvo.sta", record)
        self.pkt("A.PKT", [msg(charter_text())])
        r = self.run_main()
        refused = cp("файл от RU.TEST имеет более высокий приоритет") + CRLF
        rows = row("Всего писем обработано", 1) + row("Писем попало под запретную маску", 1)
        self.assertBytes(r.console, console(looking("A.PKT") + item(1) + CRLF + refused, summary(rows)))
        self.assertBytes(self.box.read("nrv/RUTEST.NRV"), old)
        self.assertBytes(self.box.read("norvo.sta"), record)
        self.assertFalse(self.box.exists("nrv/Files.BBS"))

    def test_no_prio_replaces_a_file_echo_charter(self):
        self.ctl("NO_PRIO Yes\r\n")
        self.box.write("nrv/RUTEST.NRV", b"AREA:RU.TEST\r\nfrom the file echo\r\n")
        self.box.write("norvo.sta", sta("RU.TEST", first=OLD, last=OLD, flags=1))
        self.pkt("A.PKT", [msg(charter_text())])
        self.run_main()
        self.assertBytes(self.box.read("nrv/RUTEST.NRV"), EXPECTED_CHARTER + b"-- FALSE\r\n")
        self.assertBytes(self.box.read("norvo.sta"),
                         sta("RU.TEST", first=OLD, last=NOW, addr=(2, 5020, 1, 3)))


class Packets(MainModeCase):
    def test_bad_packet_type(self):
        self.ctl()
        self.pkt("BAD.PKT", [msg(charter_text())], ptype=3)
        r = self.run_main()
        road = cp("Просматриваю ") + b"BAD.PKT      " + cp("Не правильный пакет") + CRLF + CRLF
        self.assertBytes(r.console, console(road, nothing_found()))
        self.assertFalse(self.box.exists("nrv/RUTEST.NRV"))

    def test_bad_packet_then_good_packet(self):
        self.ctl()
        self.pkt("A.PKT", [msg(charter_text())], ptype=0)
        self.pkt("B.PKT", [msg(charter_text())])
        r = self.run_main()
        road = (cp("Просматриваю ") + b"A.PKT        " + cp("Не правильный пакет") + CRLF + CRLF
                + looking("B.PKT") + item(1) + CRLF + filed("RUTEST.NRV", "RU.TEST", "добавлен"))
        rows = row("Всего писем обработано", 1) + row("Было добавлено правил", 1)
        self.assertBytes(r.console, console(road, summary(rows)))

    def test_mixed_packet(self):
        self.ctl("SKIP_IT *,*,*,RU.SPAM,*\r\nFIND_IT *,*,Rules,*,*\r\n")
        good = msg(charter_text())
        self.pkt("MIX.PKT", [
            msg(charter_text(area="RU.SPAM")),                     # masked
            msg(pw.text("", BODY)),                                # no area
            msg(charter_text(), subject="Hello"),                  # not matching
            msg(charter_text(area="RU.BROKEN"), mtype=0),          # damaged entry
            good,
        ])
        r = self.run_main()
        road = (looking("MIX.PKT")
                + item(1, cp("Письмо попало под запретную маску")) + CRLF
                + item(2, cp("Письмо не содержит сслылки на область")) + CRLF
                + item(3, cp("Письмо не подошло к маске допустимых")) + CRLF
                + item(4) + CRLF + filed("RUTEST.NRV", "RU.TEST", "добавлен"))
        rows = (row("Всего писем обработано", 4) + row("Было добавлено правил", 1)
                + row("Писем попало под запретную маску", 1) + row("Писем без ссылки на область", 1)
                + row("Не подошло к маскам", 1))
        self.assertBytes(r.console, console(road, summary(rows)))
        self.assertBytes(self.box.read("nrv/RUTEST.NRV"), EXPECTED_CHARTER + b"-- TRUE\r\n")
        self.assertEqual(sorted(p.name for p in self.box.path("nrv").iterdir()),
                         ["Files.BBS", "RUTEST.NRV"])

    def test_no_file_name_and_a_name_held_by_another_area(self):
        self.ctl()
        self.box.write("nrv/RUTEST.NRV", b"AREA: RUTEST \r\nother area\r\n")
        self.pkt("A.PKT", [msg(charter_text(area="A.B")), msg(charter_text())])
        r = self.run_main()
        road = (looking("A.PKT")
                + item(1, cp("Для обл.: A.B невозможно выбрать имя файла")) + CRLF
                + item(2, cp("Файл RUTEST.NRV от RU.TEST занят RUTEST областью.")) + CRLF)
        rows = row("Всего писем обработано", 2) + row("Невозможно выбрать имя для правил", 2)
        self.assertBytes(r.console, console(road, summary(rows)))
        self.assertBytes(self.box.read("nrv/RUTEST.NRV"), b"AREA: RUTEST \r\nother area\r\n")

    def test_matching_mask_number_in_the_log_at_level_4(self):
        self.ctl("LOGGING 4\r\nFIND_IT *,*,NoSuch,*,*\r\nFIND_IT *,*,Rules,*,*\r\nFIND_IT *\r\n")
        self.pkt("A.PKT", [msg(charter_text())])
        self.run_main()
        self.assertIn(b"2" + cp(" маска ") + filed("RUTEST.NRV", "RU.TEST", "добавлен"), self.log())

    def test_damaged_entry_with_short_fields_keeps_the_next_message(self):
        # Only the type of the first entry is wrong; its fields are so short
        # that a 14-byte window behind its first NUL reaches into the next one.
        self.ctl()
        bad = pw.message(b"AREA:A", fromname="", toname="", subject="", date="x", mtype=0)
        self.pkt("A.PKT", [bad, msg(charter_text())])
        self.run_main()
        self.assertBytes(self.box.read("nrv/RUTEST.NRV"), EXPECTED_CHARTER + b"-- TRUE\r\n")

    def test_truncated_packet_then_good_packet(self):
        self.ctl()
        whole = pw.packet([msg(charter_text(area="RU.CUT"))])
        self.box.write("in/A.PKT", whole[:58 + 30])
        self.box.write("in/B.PKT", pw.header()[:40])
        self.pkt("C.PKT", [msg(charter_text())])
        r = self.run_main()
        self.assertFalse(self.box.exists("nrv/RUCUT.NRV"))
        self.assertBytes(self.box.read("nrv/RUTEST.NRV"), EXPECTED_CHARTER + b"-- TRUE\r\n")
        self.assertIn(row("Всего писем обработано", 1), r.console)

    def test_hostile_tags_stay_in_the_charter_directory(self):
        self.ctl("NRV_NAME_TYPE 2\r\n")
        before = sorted(p.name for p in self.box.dir.iterdir())
        self.pkt("A.PKT", [msg(charter_text(area=t)) for t in
                           ("../../EVIL", "..\\..\\EVIL", "C:\\EVIL", "/tmp/EVIL", "NUL")])
        self.run_main()
        after = sorted(p.name for p in self.box.dir.iterdir())
        self.assertEqual(sorted(set(after) - set(before)), ["norvo.bin", "norvo.ecl", "norvo.ecr", "norvo.log", "norvo.sta"])
        for p in self.box.path("nrv").iterdir():
            self.assertTrue(p.is_file(), p)


class TextCopy(MainModeCase):
    def test_kludges_on(self):
        self.ctl("WRITE_WITH_KLUDGES Yes\r\n")
        self.pkt("A.PKT", [msg(charter_text())])
        self.run_main()
        self.assertBytes(self.box.read("nrv/RUTEST.NRV"),
                         b"AREA:RU.TEST\r\n"
                         b"Rules of RU.TEST from Area Keeper (2:5020/1.3) 15.03.1998\r\n\r\n"
                         b"^AMSGID: 2:5020/1.3 12345678\r\n^APID: pktwriter 1\r\n"
                         b"Rule one.\r\nRule two.\r\n--- x\r\n * Origin: Test (2:5020/1.3)\r\n"
                         b"SEEN-BY: 5020/1 2\r\n^APATH: 5020/1\r\n-- TRUE\r\n")

    def test_change_it(self):
        self.ctl("CHANGE_IT ~Rule,Law\r\nCHANGE_IT !~SEEN-BY,\r\nCHANGE_IT `---,===\r\n")
        self.pkt("A.PKT", [msg(charter_text())])
        self.run_main()
        self.assertBytes(self.box.read("nrv/RUTEST.NRV"),
                         b"AREA:RU.TEST\r\n"
                         b"Rules of RU.TEST from Area Keeper (2:5020/1.3) 15.03.1998\r\n\r\n"
                         b"Law one.\r\nLaw two.\r\n=== x\r\n * Origin: Test (2:5020/1.3)\r\n"
                         b"-- TRUE\r\n")

    def test_last_line_without_carriage_return_is_written(self):
        self.ctl()
        body = pw.text("RU.TEST", ["First.", "Last line"], msgid="2:5020/1.3 1", tear=None,
                       final_cr=False)
        self.pkt("A.PKT", [msg(body)])
        self.run_main()
        self.assertBytes(self.box.read("nrv/RUTEST.NRV"),
                         b"AREA:RU.TEST\r\n"
                         b"Rules of RU.TEST from Area Keeper (2:5020/1.3) 15.03.1998\r\n\r\n"
                         b"First.\r\nLast line\r\n-- TRUE\r\n")

    def test_area_line_only_and_empty_texts_keep_the_next_message(self):
        self.ctl()
        self.pkt("A.PKT", [
            msg(b"AREA:RU.ONLY"),                       # text ends with the area line
            msg(b""),                                    # empty text
            msg(b"AREA:RU.ONLY2\r"),                    # area line and its CR only
            msg(charter_text()),
        ])
        r = self.run_main()
        self.assertBytes(self.box.read("nrv/RUONLY.NRV"),
                         b"AREA:RU.ONLY\r\nRules of RU.ONLY from Area Keeper () 15.03.1998\r\n\r\n"
                         b"-- TRUE\r\n")
        self.assertBytes(self.box.read("nrv/RUONLY2.NRV"),
                         b"AREA:RU.ONLY2\r\nRules of RU.ONLY2 from Area Keeper () 15.03.1998\r\n\r\n"
                         b"-- TRUE\r\n")
        self.assertBytes(self.box.read("nrv/RUTEST.NRV"), EXPECTED_CHARTER + b"-- TRUE\r\n")
        self.assertIn(row("Всего писем обработано", 4) + row("Было добавлено правил", 3)
                      + row("Писем без ссылки на область", 1), r.console)

    def test_two_digit_years_widen_with_pivot_80(self):
        self.ctl()
        self.box.write("norvo.tpl", "@SENDDATE(yyyy-mm-dd hh:ii:ss)\r\n@TEXT\r\n")
        self.pkt("A.PKT", [
            msg(charter_text(area="Y.A79", lines=[]), date="05 May 79  01:02:03"),
            msg(charter_text(area="Y.A80", lines=[]), date="05 May 80  01:02:03"),
            msg(charter_text(area="Y.A00", lines=[]), date="01 Jan 00  12:30:45"),
            msg(charter_text(area="Y.A99", lines=[]), date="31 Dec 99  23:59:59"),
            msg(charter_text(area="Y.FOO", lines=[]), date="01 Foo 98  00:00:00"),
        ])
        self.run_main()
        for tag, date in (("YA79", b"2079-05-05  1:02:03"), ("YA80", b"1980-05-05  1:02:03"),
                          ("YA00", b"2000-01-01 12:30:45"), ("YA99", b"1999-12-31 23:59:59"),
                          ("YFOO", b"1998-00-01  0:00:00")):
            data = self.box.read(f"nrv/{tag}.NRV")
            self.assertEqual(data.split(CRLF)[1], date, tag)

    def test_area_tag_cut_at_control_byte(self):
        self.ctl()
        self.pkt("A.PKT", [msg(charter_text(area="RU.TEST\nFAKE.AREA")),
                           msg(charter_text(area="RU.TEST\tX"))])
        r = self.run_main()
        self.assertBytes(self.box.read("nrv/RUTEST.NRV"), EXPECTED_CHARTER + b"-- FALSE\r\n")
        self.assertBytes(self.box.read("nrv/Files.BBS"), b"RUTEST.NRV    RU.TEST\r\n")
        self.assertBytes(self.box.read("norvo.sta"), sta("RU.TEST", addr=(2, 5020, 1, 3)))
        self.assertNotIn(b"FAKE", self.log())
        self.assertNotIn(b"FAKE", r.console)

    def test_hello_world_tag_is_kept(self):
        self.ctl()
        self.pkt("A.PKT", [msg(b"Hello world\rtext\r")])
        self.run_main()
        self.assertBytes(self.box.read("nrv/WORLD.NRV"),
                         b"AREA: world\r\nRules of  world from Area Keeper () 15.03.1998\r\n\r\n"
                         b"text\r\n-- TRUE\r\n")


class Template(MainModeCase):
    def test_close_puts_the_charter_in_place_and_still_lists_it(self):
        self.ctl()
        self.box.write("norvo.tpl", "head\r\n@CLOSE\r\nafter close\r\n"
                                    "@COPYFILE(nrv/RUTEST.NRV,copy.txt)\r\n@TEXT\r\ntail\r\n")
        self.pkt("A.PKT", [msg(charter_text())])
        r = self.run_main()
        self.assertBytes(self.box.read("nrv/RUTEST.NRV"), b"AREA:RU.TEST\r\nhead\r\n")
        self.assertBytes(self.box.read("copy.txt"), b"AREA:RU.TEST\r\nhead\r\n")
        self.assertBytes(self.box.read("nrv/Files.BBS"), b"RUTEST.NRV    RU.TEST\r\n")
        self.assertIn(filed("RUTEST.NRV", "RU.TEST", "добавлен"), r.console)

    def test_false_if_around_text(self):
        self.ctl()
        self.box.write("norvo.tpl", "head\r\n@IF(FALSE)\r\n@TEXT\r\n@END\r\ntail @AREATAG\r\n")
        self.pkt("A.PKT", [msg(charter_text()), msg(charter_text(area="RU.NEXT"))])
        r = self.run_main()
        self.assertBytes(self.box.read("nrv/RUTEST.NRV"), b"AREA:RU.TEST\r\nhead\r\ntail RU.TEST\r\n")
        self.assertBytes(self.box.read("nrv/RUNEXT.NRV"), b"AREA:RU.NEXT\r\nhead\r\ntail RU.NEXT\r\n")
        self.assertIn(row("Всего писем обработано", 2) + row("Было добавлено правил", 2), r.console)

    def test_text_word_anywhere_in_a_line(self):
        self.ctl()
        self.box.write("norvo.tpl", "head\r\nText: @text follows\r\ntail\r\n")
        self.pkt("A.PKT", [msg(charter_text(lines=["x"]))])
        self.run_main()
        self.assertTrue(self.box.read("nrv/RUTEST.NRV").startswith(b"AREA:RU.TEST\r\nhead\r\nx\r\n"))

    def test_second_text_in_the_tail_is_dropped(self):
        self.ctl()
        self.box.write("norvo.tpl", "@TEXT\r\nmid\r\n@TEXT\r\ntail\r\n")
        self.pkt("A.PKT", [msg(charter_text(lines=["only"], msgid=None, tear=None))])
        r = self.run_main()
        self.assertBytes(self.box.read("nrv/RUTEST.NRV"),
                         b"AREA:RU.TEST\r\nonly\r\n * Origin: Test (2:5020/1.3)\r\n"
                         b"SEEN-BY: 5020/1 2\r\nmid\r\ntail\r\n")
        self.assertIn(row("Всего писем обработано", 1) + row("Было добавлено правил", 1), r.console)

    def test_missing_template_skips_the_message(self):
        self.ctl()
        self.box.path("norvo.tpl").unlink()
        self.pkt("A.PKT", [msg(charter_text()), msg(charter_text(area="RU.NEXT"))])
        r = self.run_main()
        missing = cp("Нет доступа к темплейту!") + CRLF
        road = looking("A.PKT") + item(1) + CRLF + missing + item(2) + CRLF + missing
        self.assertBytes(r.console, console(road, summary(row("Всего писем обработано", 2))))
        self.assertEqual(list(self.box.path("nrv").iterdir()), [])

    def test_failed_replace_leaves_no_temporary_file(self):
        # The charter name is held by a directory: the new charter cannot be
        # put in place; nothing is destroyed and no temporary file is left.
        self.ctl()
        self.box.path("nrv/RUTEST.NRV").mkdir()
        self.box.write("nrv/RUTEST.NRV/keep", b"kept")
        self.pkt("A.PKT", [msg(charter_text())])
        r = self.run_main()
        failed = (cp("Файл ") + b"RUTEST.NRV   " + cp("от ") + b"RU.TEST   "
                  + cp("Ошибка при записи файла") + CRLF)
        rows = row("Всего писем обработано", 1) + row("Маленьких неприятностей было", 1)
        self.assertBytes(r.console, console(looking("A.PKT") + item(1) + CRLF + failed, summary(rows)))
        self.assertEqual(sorted(p.name for p in self.box.path("nrv").iterdir()), ["RUTEST.NRV"])
        self.assertBytes(self.box.read("nrv/RUTEST.NRV/keep"), b"kept")


if __name__ == "__main__":
    main()
