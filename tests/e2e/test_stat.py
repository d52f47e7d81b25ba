"""The statistics file at start-up and the STAT report: norvo.sta created
when missing, the old-layout exit, and the report's lines with each option."""
import os
import struct
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from harness import NorvoTestCase, cp, main  # noqa: E402

STAMP = b" --- 05 Mar 2026  9:07:04"
CLOSING = STAMP + cp(" --- Norvo Версия ") + b"3.34 WIN32 --- \r\n"
R = b"\xcd" * 78 + b"\r\n"


def packed(y, mo, d, h=0, mi=0, s=0):
    return ((y - 1980) << 25) | (mo << 21) | (d << 16) | (h << 11) | (mi << 5) | (s // 2)


def record(tag, first, last, addr=(0, 0, 0, 0), flags=0):
    t = tag.encode("cp866")[:39]
    return (t + b"\0" * (40 - len(t)) + struct.pack("<III", first, last, 0)
            + struct.pack("<HHHH", *addr) + struct.pack("<H", flags))


def head(kind, first, last):
    return (cp("Статистика " + kind + " правил эхоконференций c " + first + " по " + last + " ") + b"\r\n"
            + R + cp("Название".ljust(41) + "  Адрес            Обновления") + b"\r\n"
            + cp("Области".ljust(38) + "Ст Модераторa      Первое   Последнее") + b"\r\n" + R)


def tail(count):
    return R + cp("Итого : ") + str(count).encode() + b"\r\n" + R + cp("Создана программой Norvo версия 3.34") + b"\r\n"


def empty_tail(kind):
    return cp("В указанный период " + kind + " правил не было.") + b"\r\n" + R + \
        cp("Создана программой Norvo версия 3.34") + b"\r\n"


OLD = packed(2000, 3, 3, 8)
OLDER = packed(2000, 9, 24, 8)
TODAY = packed(2026, 3, 5, 9, 7, 4)
WEEK = packed(2026, 2, 27, 12)
RECORDS = (record("SU.GENERAL", OLD, OLDER, (2, 345, 67, 0))
           + record("RU.FILEECHO.WITH.A.VERY.LONG.NAME.OF.39", OLD, TODAY, flags=1)
           + record("NEW.WEEK", WEEK, TODAY, (2, 5020, 1, 7)))
LINE_GENERAL = b"SU.GENERAL" + b" " * 28 + b"   " + b"2:345/67" + b" " * 8 + b"03/03/00 24/09/00 \r\n"
LINE_FILEECHO = b"RU.FILEECHO.WITH.A.VERY.LONG.NAME.OF.3 F Unknown" + b" " * 9 + b"03/03/00 05/03/26 \r\n"
LINE_WEEK = b"NEW.WEEK" + b" " * 30 + b"   " + b"2:5020/1.7" + b" " * 6 + b"27/02/26 05/03/26 \r\n"


class StatTestCase(NorvoTestCase):
    def setUp(self):
        super().setUp()
        self.box.write("norvo.ctl", "")

    def stat(self, *opts):
        r = self.box.run("STAT", *opts)
        self.assertEqual(r.rc, 0, r)
        return r


class StartUp(StatTestCase):
    def test_missing_file_is_created_empty(self):
        r = self.stat()
        self.assertBytes(self.box.read("norvo.sta"), b"")
        self.assertBytes(r.out, head("обновлений", "08/05/1998", "05/03/2026") + empty_tail("обновлений"))
        self.assertBytes(self.box.read("norvo.log"), STAMP + cp(" --- Генерация статистики ---") + b"\r\n" + CLOSING)

    def test_whole_records_are_accepted(self):
        self.box.write("norvo.sta", RECORDS)
        self.stat()
        self.assertBytes(self.box.read("norvo.sta"), RECORDS)

    def test_old_layout_ends_the_run(self):
        self.box.write("norvo.sta", b"x" * 63)
        r = self.box.run("STAT")
        self.assertEqual(r.rc, 1, r)
        texts = cp("Файл статистики имеет старый формат."
                   "Воспользуйтесь программмой CONVERT или, если вы смиритесь с потерей статистики,"
                   "то удалите файл Norvo.sta")
        self.assertTrue(r.console.endswith(b"\r\n" + texts), r)
        self.assertNotIn(b"Memory leak", r.console)
        self.assertBytes(r.out, b"")
        # No closing stamp: the log ends with the three texts.
        self.assertBytes(self.box.read("norvo.log"), STAMP + texts)
        self.assertBytes(self.box.read("norvo.sta"), b"x" * 63)

    def test_old_layout_stops_every_mode(self):
        self.box.write("norvo.sta", b"x" * 61)
        r = self.box.run("REWRITE")
        self.assertEqual(r.rc, 1, r)


class Report(StatTestCase):
    def setUp(self):
        super().setUp()
        self.box.write("norvo.sta", RECORDS)

    def test_default_range_on_standard_output(self):
        r = self.stat()
        self.assertBytes(r.out, head("обновлений", "08/05/1998", "05/03/2026")
                         + LINE_GENERAL + LINE_FILEECHO + LINE_WEEK + tail(3))
        self.assertNotIn(R, r.console)

    def test_report_file(self):
        r = self.stat("-Frep.txt")
        self.assertBytes(r.out, b"")
        self.assertBytes(self.box.read("rep.txt"), head("обновлений", "08/05/1998", "05/03/2026")
                         + LINE_GENERAL + LINE_FILEECHO + LINE_WEEK + tail(3))

    def test_today_only(self):
        r = self.stat("-D-0")
        self.assertBytes(r.out, head("обновлений", "05/03/2026", "05/03/2026")
                         + LINE_FILEECHO + LINE_WEEK + tail(2))

    def test_by_creation_date(self):
        r = self.stat("-n", "-d7-0")
        self.assertBytes(r.out, head("созданий", "26/02/2026", "05/03/2026") + LINE_WEEK + tail(1))
        r = self.stat("-N", "-D0-7")
        self.assertBytes(r.out, head("созданий", "26/02/2026", "05/03/2026") + LINE_WEEK + tail(1))

    def test_range_without_a_dash_is_the_default(self):
        r = self.stat("-D5")
        self.assertBytes(r.out, head("обновлений", "08/05/1998", "05/03/2026")
                         + LINE_GENERAL + LINE_FILEECHO + LINE_WEEK + tail(3))

    def test_empty_range(self):
        r = self.stat("-N", "-D-1")
        self.assertBytes(r.out, head("созданий", "04/03/2026", "04/03/2026") + empty_tail("созданий"))

    def test_erase_an_empty_report_file(self):
        r = self.stat("-D-1", "-Fout.txt", "-Z")
        self.assertFalse(self.box.exists("out.txt"))
        self.assertBytes(r.out, b"")
        # With records the file stays; on standard output nothing is erased.
        self.stat("-D-0", "-Fout.txt", "-Z")
        self.assertTrue(self.box.exists("out.txt"))
        r = self.stat("-D-1", "-Z")
        self.assertTrue(r.out.endswith(empty_tail("обновлений")))

    def test_unknown_options_are_ignored(self):
        r = self.stat("-X", "hello", "-D-0")
        self.assertBytes(r.out, head("обновлений", "05/03/2026", "05/03/2026")
                         + LINE_FILEECHO + LINE_WEEK + tail(2))

    def test_report_file_that_cannot_be_created_goes_to_standard_output(self):
        r = self.stat("-Fno/such/dir/rep.txt", "-D-0")
        self.assertBytes(r.out, head("обновлений", "05/03/2026", "05/03/2026")
                         + LINE_FILEECHO + LINE_WEEK + tail(2))



class OwnFiles(StatTestCase):
    """A report file that is one of the program's own files is refused: the
    report goes to standard output and the file keeps every byte."""

    def setUp(self):
        super().setUp()
        self.box.write("norvo.sta", RECORDS)
        self.box.write("norvo.ctl", "LOG_NAME run.log\r\nTPL_FILE tpl/charter.tpl\r\n"
                       "ECHO_LIST echoes.lst\r\n")
        self.box.write("tpl/charter.tpl", "@TEXT\r\n")
        self.box.write("echoes.lst", "Norm,SU.GENERAL,General,Keeper,2:5020/1,,\r\n")
        self.stat()  # compiles the control file and builds the index files

    def test_each_own_file_is_refused(self):
        report = head("обновлений", "05/03/2026", "05/03/2026") + LINE_FILEECHO + LINE_WEEK + tail(2)
        for target in ("norvo.sta", "NORVO.STA", "./norvo.ctl", "norvo.bin", "norvo.ecl", "norvo.ecr",
                       "run.log", "tpl/../tpl/charter.tpl", "echoes.lst", self.box.exe_name):
            with self.subTest(target=target):
                names = ["norvo.sta", "norvo.ctl", "norvo.bin", "norvo.ecl", "norvo.ecr",
                         "tpl/charter.tpl", "echoes.lst", self.box.exe_name]
                before = {n: self.box.read(n) for n in names}
                log = self.box.read("run.log")
                r = self.stat("-D-0", "-F" + target, "-Z")
                self.assertBytes(r.out, report)
                refused = cp("Файл " + target + " принадлежит программе, отчет выводится на экран") + b"\r\n"
                self.assertIn(refused, r.console)
                for n in names:
                    self.assertBytes(self.box.read(n), before[n], n)
                self.assertBytes(self.box.read("run.log"), log + STAMP + cp(" --- Генерация статистики ---")
                                 + b"\r\n" + refused + CLOSING)

    def test_a_link_to_the_statistics_is_refused(self):
        if os.name == "nt":
            self.skipTest("no links")
        os.link(self.box.path("norvo.sta"), self.box.path("other.txt"))
        self.stat("-Fother.txt")
        self.assertBytes(self.box.read("norvo.sta"), RECORDS)

    def test_later_runs_still_work(self):
        self.stat("-Fnorvo.sta")
        r = self.stat("-D-0")
        self.assertTrue(r.out.endswith(tail(2)), r)


if __name__ == "__main__":
    main()
