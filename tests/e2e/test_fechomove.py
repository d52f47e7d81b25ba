"""FECHOMOVE: charter files from the file echo become charter files with
file-echo priority, byte for byte."""
import os
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import pktwriter as pw  # noqa: E402
from harness import NorvoTestCase, cp, main  # noqa: E402
from test_mainmode import (BANNER, CLOSING, COMPILING, CRLF, MEMORY_LINE, NOW, OLD,  # noqa: E402
                           STAMP, sta)

# File times in seconds since 1970 (local time does not matter: only their
# order counts).
T2005 = 1104580800
T2010 = 1262347200
T2020 = 1579953600

CTL = ("PATH_TO_*.NRV_FILES nrv\r\n"
       "NORVO_FECHO fe\r\n"
       "UPDATE_FILES.BBS Yes\r\n"
       "AREA_NAME_LENGTH 12\r\n"
       "ECHO_LIST elist.lst\r\n")

ELIST = ("Norm,su.general,General talk,Area Keeper,2:5020/1,SUGENERA.NRV,extra text\r\n"
         "Norm,A.B,Too short,Short Keeper,2:5020/3,short.nrv,\r\n")

TEMPLATE = ("; the file-echo template\r\n"
            "Charter of @ELTAG by @ELMODER [@AREATAG|@FROMADDR] @FECHO @FILENAME\r\n"
            "\r\n"
            "Text follows: @TEXT\r\n"
            "@IF(@ISNEW)\r\n"
            "never written\r\n"
            "@END\r\n"
            "-- @ELCOMM @CLOSE\r\n")

FETEXT = b"Rule one.\r\nRule two.\r\n"

CHARTER = (b"AREA:SU.GENERAL\r\n"
           b"Charter of su.general by Area Keeper [|] TRUE SUGENERA.NRV\r\n"
           b"\r\n"
           + FETEXT
           + b"Text follows: \r\n"
           b"-- General talk \r\n")


def item(n, name):
    return f"{n:5d} ".encode() + name.encode().ljust(13)[:13]


def filed(name, tag, word, width=12):
    return (cp("Файл ") + name.encode().ljust(13) + cp("от ") + tag.encode().ljust(width)
            + cp(word) + CRLF)


HEAD_LOG = STAMP + cp(" --- Режим FECHOMOVE ---") + CRLF


class FechoCase(NorvoTestCase):
    def setUp(self):
        super().setUp()
        self.box.path("nrv").mkdir()
        self.box.path("fe").mkdir()
        self.box.write("norvo.tpl", TEMPLATE)
        self.box.write("elist.lst", ELIST)
        self.box.write("norvo.ctl", CTL)

    def fecho(self, *args, rc=0):
        r = self.box.run("FECHOMOVE", *args)
        self.assertEqual(r.rc, rc, r)
        m = MEMORY_LINE.search(r.err)
        if m:
            r.err = r.err[:m.start()]
        return r

    def log(self):
        return self.box.read("norvo.log")

    def files(self, rel):
        return sorted(p.name for p in self.box.path(rel).iterdir())

    def console(self, road):
        return BANNER + COMPILING + CRLF + CRLF + cp(" --- Режим FECHOMOVE ---") + CRLF + road


class Matching(FechoCase):
    def test_new_charter_from_the_file_echo(self):
        self.box.write("fe/sugenera.nrv", FETEXT, mtime=T2010)
        r = self.fecho()
        self.assertBytes(r.console, self.console(
            item(1, "sugenera.nrv") + CRLF + filed("SUGENERA.NRV", "su.general", "Добавлен ")))
        self.assertBytes(self.box.read("nrv/SUGENERA.NRV"), CHARTER)
        self.assertBytes(self.box.read("norvo.sta"), sta("SU.GENERAL", addr=(2, 5020, 1, 0), flags=1))
        self.assertBytes(self.box.read("nrv/Files.BBS"), b"SUGENERA.NRV  SU.GENERAL\r\n")
        self.assertBytes(self.log(), HEAD_LOG + filed("SUGENERA.NRV", "su.general", "Добавлен ")
                         + CLOSING)
        # Without "KILL" the file stays; nothing else is left in the charter directory.
        self.assertTrue(self.box.exists("fe/sugenera.nrv"))
        self.assertEqual(self.files("nrv"), ["Files.BBS", "SUGENERA.NRV"])

    def test_older_charter_is_updated_and_the_flag_set(self):
        self.box.write("fe/SUGENERA.NRV", FETEXT, mtime=T2010)
        self.box.write("nrv/SUGENERA.NRV", b"AREA:SU.GENERAL\r\nby mail\r\n", mtime=T2005)
        self.box.write("norvo.sta", sta("SU.GENERAL", first=OLD, last=OLD, addr=(1, 1, 1, 0)))
        self.box.write("nrv/Files.BBS", b"sugenera.nrv  SU.GENERAL\r\n")
        self.fecho()
        self.assertBytes(self.box.read("nrv/SUGENERA.NRV"), CHARTER)
        self.assertBytes(self.box.read("norvo.sta"),
                         sta("SU.GENERAL", first=OLD, last=NOW, addr=(2, 5020, 1, 0), flags=1))
        self.assertBytes(self.box.read("nrv/Files.BBS"), b"sugenera.nrv  SU.GENERAL\r\n")
        self.assertBytes(self.log(), HEAD_LOG + filed("SUGENERA.NRV", "su.general", "Обновлен ")
                         + CLOSING)

    def test_already_current_charter_is_kept_and_recorded(self):
        old = b"AREA:SU.GENERAL\r\nnewer\r\n"
        self.box.write("fe/sugenera.nrv", FETEXT, mtime=T2010)
        self.box.write("nrv/SUGENERA.NRV", old, mtime=T2020)
        r = self.fecho()
        self.assertBytes(r.console, self.console(item(1, "sugenera.nrv") + cp("Уже был обработан.")
                                                 + CRLF))
        self.assertBytes(self.box.read("nrv/SUGENERA.NRV"), old)
        self.assertBytes(self.box.read("norvo.sta"), sta("SU.GENERAL", addr=(2, 5020, 1, 0), flags=1))
        self.assertBytes(self.box.read("nrv/Files.BBS"), b"SUGENERA.NRV  SU.GENERAL\r\n")
        self.assertBytes(self.log(), HEAD_LOG + CLOSING)

    def test_second_run_finds_the_file_handled(self):
        self.box.write("fe/sugenera.nrv", FETEXT, mtime=T2010)
        self.fecho()
        r = self.fecho()
        self.assertTrue(r.console.endswith(item(1, "sugenera.nrv") + cp("Уже был обработан.") + CRLF), r)
        self.assertBytes(self.box.read("nrv/SUGENERA.NRV"), CHARTER)

    def test_file_in_no_echo_list(self):
        self.box.write("fe/unknown.txt", FETEXT)
        r = self.fecho("KILL")
        self.assertBytes(r.console, self.console(item(1, "unknown.txt")))
        self.assertTrue(self.box.exists("fe/unknown.txt"))
        self.assertEqual(self.files("nrv"), [])
        self.assertBytes(self.box.read("norvo.sta"), b"")
        self.assertBytes(self.log(), HEAD_LOG + CLOSING)

    def test_sysop_files_with_lf_line_ends(self):
        # Control file, echo list and template written with LF line ends.
        self.box.write("norvo.ctl", CTL.replace("\r\n", "\n"))
        self.box.write("elist.lst", ELIST.replace("\r\n", "\n"))
        self.box.write("norvo.tpl", TEMPLATE.replace("\r\n", "\n"))
        self.box.write("fe/sugenera.nrv", FETEXT.replace(b"\r\n", b"\n"), mtime=T2010)
        self.fecho()
        self.assertBytes(self.box.read("nrv/SUGENERA.NRV"), CHARTER)
        self.assertBytes(self.box.read("norvo.sta"), sta("SU.GENERAL", addr=(2, 5020, 1, 0), flags=1))

    def test_long_lines_are_copied_whole(self):
        long_line = b"x" * 300 + b" end"
        self.box.write("fe/sugenera.nrv", long_line + CRLF + b"last")
        self.box.write("norvo.tpl", "@TEXT\r\n")
        self.fecho()
        self.assertBytes(self.box.read("nrv/SUGENERA.NRV"),
                         b"AREA:SU.GENERAL\r\n" + long_line + CRLF + b"last\r\n")

    def test_blank_led_tag_is_trimmed(self):
        # A leading blank in a comma-separated list: the tag is the area's
        # own everywhere, so a mailed charter of the area later meets the
        # file-echo priority.
        self.box.write("elist.lst", " Norm, su.general,General talk,Area Keeper,2:5020/1,SUGENERA.NRV,\r\n")
        self.box.write("fe/sugenera.nrv", FETEXT)
        self.box.write("norvo.tpl", "[@ELTAG] @ELMODER\r\n@TEXT\r\n")
        self.fecho()
        charter = b"AREA:SU.GENERAL\r\n[ su.general] Area Keeper\r\n" + FETEXT
        self.assertBytes(self.box.read("nrv/SUGENERA.NRV"), charter)
        self.assertBytes(self.box.read("norvo.sta"), sta("SU.GENERAL", addr=(2, 5020, 1, 0), flags=1))
        self.assertBytes(self.box.read("nrv/Files.BBS"), b"SUGENERA.NRV  SU.GENERAL\r\n")
        self.assertBytes(self.log(), HEAD_LOG + filed("SUGENERA.NRV", "su.general", "Добавлен ")
                         + CLOSING)

        self.box.write("norvo.ctl", CTL + "PATH_TO_BASE Pin\r\n")
        self.box.touch_later("norvo.ctl")
        self.box.path("in").mkdir()
        self.box.write("in/MAILPACK.PKT", pw.packet([pw.message(pw.text("SU.GENERAL", ["By mail."]))]))
        r = self.box.run()
        self.assertEqual(r.rc, 0, r)
        self.assertIn(cp("файл от SU.GENERAL имеет более высокий приоритет") + CRLF, self.log())
        self.assertBytes(self.box.read("nrv/SUGENERA.NRV"), charter)
        self.assertBytes(self.box.read("norvo.sta"), sta("SU.GENERAL", addr=(2, 5020, 1, 0), flags=1))


def busy(name, tag, stored):
    return cp(f"Файл {name} от {tag} занят {stored} областью.") + CRLF


class Occupancy(FechoCase):
    """A charter name held by another area's charter is never taken."""

    def test_thousand_areas_on_ten_names_keep_every_text(self):
        # Naming type 0 maps the 1,000 tags to ten names: the first file of
        # each name becomes a charter, the other 990 stay in the file echo.
        n = 1000
        tags = [f"AREAPAR{i % 10}{i // 10:03d}" for i in range(n)]
        self.box.write("elist.lst", "".join(
            f"Norm,{t},Area {i},Keeper,2:5020/{i},f{i:04d}.txt,\r\n" for i, t in enumerate(tags)))
        self.box.write("norvo.tpl", "@TEXT\r\n")
        for i in range(n):
            self.box.write(f"fe/f{i:04d}.txt", f"Text of area {i}\r\n", mtime=T2010)
        self.fecho("KILL")
        expected_log = HEAD_LOG
        for i, t in enumerate(tags):
            cname = f"AREAPAR{i % 10}.NRV"
            if i < 10:
                expected_log += filed(cname, t, "Добавлен ")
            else:
                expected_log += busy(cname, t, tags[i % 10])
        self.assertBytes(self.log(), expected_log + CLOSING)
        for i in range(10):
            self.assertBytes(self.box.read(f"nrv/AREAPAR{i}.NRV"),
                             f"AREA:{tags[i]}\r\nText of area {i}\r\n".encode())
        self.assertEqual(self.files("fe"), [f"f{i:04d}.txt" for i in range(10, n)])
        self.assertBytes(self.box.read("norvo.sta"),
                         b"".join(sta(tags[i], addr=(2, 5020, i, 0), flags=1) for i in range(10)))
        self.assertBytes(self.box.read("nrv/Files.BBS"), b"".join(
            f"AREAPAR{i}.NRV  {tags[i]}\r\n".encode() for i in range(10)))

    def test_newer_charter_of_another_area_is_not_current(self):
        other = b"AREA:SU.GENERALS\r\nanother area\r\n"
        self.box.write("fe/sugenera.nrv", FETEXT, mtime=T2010)
        self.box.write("nrv/SUGENERA.NRV", other, mtime=T2020)
        r = self.fecho("KILL")
        held = busy("SUGENERA.NRV", "SU.GENERAL", "SU.GENERALS")
        self.assertBytes(r.console, self.console(item(1, "sugenera.nrv") + held))
        self.assertBytes(self.box.read("nrv/SUGENERA.NRV"), other)
        self.assertTrue(self.box.exists("fe/sugenera.nrv"))
        self.assertBytes(self.box.read("norvo.sta"), b"")
        self.assertEqual(self.files("nrv"), ["SUGENERA.NRV"])
        self.assertBytes(self.log(), HEAD_LOG + held + CLOSING)

    def test_mailed_charter_of_the_area_in_another_case_is_its_own(self):
        self.box.write("fe/sugenera.nrv", FETEXT, mtime=T2010)
        self.box.write("nrv/SUGENERA.NRV", b"AREA:su.general\r\nby mail\r\n", mtime=T2005)
        self.fecho("KILL")
        self.assertBytes(self.box.read("nrv/SUGENERA.NRV"), CHARTER)
        self.assertFalse(self.box.exists("fe/sugenera.nrv"))

    def test_shared_directory_never_erases_the_charter_itself(self):
        # The file-echo directory is the charter directory: the charter is
        # the file-echo file, current by its own time, and stays; another
        # file-echo file of the directory is handled and erased.
        self.box.write("norvo.ctl", CTL.replace("NORVO_FECHO fe", "NORVO_FECHO nrv"))
        self.box.write("elist.lst", ELIST + "Norm,RU.TEST,Tests,Tester,2:5020/2,test.txt,\r\n")
        self.box.write("nrv/SUGENERA.NRV", CHARTER, mtime=T2010)
        self.box.write("nrv/test.txt", FETEXT, mtime=T2010)
        r = self.fecho("KILL")
        self.assertBytes(r.console, self.console(
            item(1, "SUGENERA.NRV") + cp("Уже был обработан.") + CRLF + CRLF
            + item(2, "test.txt") + CRLF + filed("RUTEST.NRV", "RU.TEST", "Добавлен ")))
        self.assertBytes(self.box.read("nrv/SUGENERA.NRV"), CHARTER)
        self.assertEqual(self.files("nrv"), ["Files.BBS", "RUTEST.NRV", "SUGENERA.NRV"])
        self.assertBytes(self.box.read("norvo.sta"), sta("SU.GENERAL", addr=(2, 5020, 1, 0), flags=1)
                         + sta("RU.TEST", addr=(2, 5020, 2, 0), flags=1))


class Erasing(FechoCase):
    def test_kill_erases_handled_files(self):
        self.box.write("fe/sugenera.nrv", FETEXT, mtime=T2010)
        self.box.write("fe/unknown.txt", FETEXT)
        self.fecho("kill")
        self.assertFalse(self.box.exists("fe/sugenera.nrv"))
        self.assertTrue(self.box.exists("fe/unknown.txt"))
        self.assertBytes(self.box.read("nrv/SUGENERA.NRV"), CHARTER)

    def test_kill_erases_an_already_current_file(self):
        self.box.write("fe/sugenera.nrv", FETEXT, mtime=T2010)
        self.box.write("nrv/SUGENERA.NRV", b"AREA:SU.GENERAL\r\n", mtime=T2020)
        self.fecho("KILL")
        self.assertFalse(self.box.exists("fe/sugenera.nrv"))
        self.assertBytes(self.box.read("norvo.sta"), sta("SU.GENERAL", addr=(2, 5020, 1, 0), flags=1))

    def test_a_failure_switches_erasing_off(self):
        # "short.nrv" belongs to the area A.B, which gives no file name; the
        # files after it are handled but no longer erased.
        self.box.write("fe/short.nrv", FETEXT)
        self.box.write("fe/sugenera.nrv", FETEXT, mtime=T2010)
        r = self.fecho("KILL")
        failed = cp("Для обл.: A.B невозможно выбрать имя файла") + CRLF
        self.assertBytes(r.console, self.console(
            item(1, "short.nrv") + failed + CRLF + item(2, "sugenera.nrv") + CRLF
            + filed("SUGENERA.NRV", "su.general", "Добавлен ")))
        self.assertTrue(self.box.exists("fe/short.nrv"))
        self.assertTrue(self.box.exists("fe/sugenera.nrv"))
        self.assertBytes(self.box.read("nrv/SUGENERA.NRV"), CHARTER)
        self.assertBytes(self.log(), HEAD_LOG + failed
                         + filed("SUGENERA.NRV", "su.general", "Добавлен ") + CLOSING)

    def test_a_charter_that_cannot_be_created_switches_erasing_off(self):
        self.box.path("nrv").rmdir()
        self.box.write("fe/sugenera.nrv", FETEXT)
        r = self.fecho("KILL")
        # The text is logged without a line end; the memory line and the
        # closing stamp that follow it have lines of their own.
        self.assertBytes(r.console, self.console(item(1, "sugenera.nrv") + cp("Ошибка создания! ") + CRLF))
        self.assertTrue(self.box.exists("fe/sugenera.nrv"))
        self.assertBytes(self.box.read("norvo.sta"), b"")
        self.assertBytes(self.log(), HEAD_LOG + cp("Ошибка создания! ") + CRLF + CLOSING)

    def test_a_charter_that_cannot_be_put_in_place_leaves_nothing_behind(self):
        # A directory holds the charter name: the new charter is written
        # aside and then dropped.
        self.box.path("nrv/SUGENERA.NRV").mkdir()
        self.box.write("fe/sugenera.nrv", FETEXT)
        r = self.fecho("KILL")
        failed = cp("Ошибка при записи файла") + CRLF
        self.assertBytes(r.console, self.console(item(1, "sugenera.nrv") + failed))
        self.assertEqual(self.files("nrv"), ["SUGENERA.NRV"])
        self.assertTrue(self.box.path("nrv/SUGENERA.NRV").is_dir())
        self.assertTrue(self.box.exists("fe/sugenera.nrv"))
        self.assertBytes(self.log(), HEAD_LOG + failed + CLOSING)

    def test_kill_with_a_further_argument_erases_nothing(self):
        self.box.write("fe/sugenera.nrv", FETEXT, mtime=T2010)
        self.fecho("KILL", "EXTRA")
        self.assertTrue(self.box.exists("fe/sugenera.nrv"))
        self.assertBytes(self.box.read("nrv/SUGENERA.NRV"), CHARTER)

    def test_other_argument_erases_nothing(self):
        self.box.write("fe/sugenera.nrv", FETEXT, mtime=T2010)
        self.fecho("KILLS")
        self.assertTrue(self.box.exists("fe/sugenera.nrv"))


class Failures(FechoCase):
    def test_missing_template_ends_the_run_with_0(self):
        old = b"AREA:SU.GENERAL\r\nold\r\n"
        self.box.write("fe/sugenera.nrv", FETEXT, mtime=T2010)
        self.box.write("nrv/SUGENERA.NRV", old, mtime=T2005)
        os.remove(self.box.path("norvo.tpl"))
        r = self.fecho("KILL")
        notpl = cp("Нет доступа к темплейту! ") + CRLF
        self.assertBytes(r.console, self.console(item(1, "sugenera.nrv") + notpl + b"2" + CRLF))
        self.assertNotIn(b"Memory leak", r.console)
        # No closing stamp; the charter and the file-echo file are untouched.
        self.assertBytes(self.log(), HEAD_LOG + notpl)
        self.assertBytes(self.box.read("nrv/SUGENERA.NRV"), old)
        self.assertTrue(self.box.exists("fe/sugenera.nrv"))
        self.assertBytes(self.box.read("norvo.sta"), b"")


if __name__ == "__main__":
    main()
