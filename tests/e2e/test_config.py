"""The control file norvo.ctl and its compiled copy norvo.bin."""
import os
import struct
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from harness import NorvoTestCase, cp, main  # noqa: E402

COMPILING = cp("Компиляция файла конфигурации") + b"\r\n"
RECSIZE = 17784


def pstr(rec, off):
    return rec[off + 1:off + 1 + rec[off]]


def word(rec, off):
    return struct.unpack_from("<H", rec, off)[0]


def error_lines(n, text, tail):
    return (b"\r\n" + cp("Ошибка ") + str(n).encode() + cp(" в CFG файле: ") + cp(text) + b"\r\n"
            + cp(tail) + b"\r\n")


class ConfigCase(NorvoTestCase):
    def ctl(self, text):
        self.box.write("norvo.ctl", text)

    def same_time(self, rel, like):
        """Gives rel the file time of like."""
        st = self.box.path(like).stat()
        os.utime(self.box.path(rel), (st.st_atime, st.st_mtime))

    def run_ok(self, *args):
        r = self.box.run(*(args or ("FECHOMOVE",)))
        self.assertEqual(r.rc, 0, r)
        return r


class RecordLayout(ConfigCase):
    def test_fields_at_their_offsets(self):
        self.ctl("; a comment line\r\n"
                 "AREA_IDENT \"RULES: \"\r\n"
                 "area_msg_ident \"\x01AREA:\"\r\n"
                 "TPL_FILE my.tpl\r\n"
                 "SAMPLE_FOR_CONFIG_FILE \"{AREA} x\"\r\n"
                 "SAMPLE_FOR_LIST_FILE {AREA}   ; trailing blanks go with the comment\r\n"
                 "REAL_CONFIG_FILE faq.cfg\r\n"
                 "REAL_LIST_FILE faq.lst\r\n"
                 "PATH_TO_BASE Pin\\\r\n"
                 "PATH_TO_*.NRV_FILES nrv\\\r\n"
                 "NORVO_FECHO fe\\\r\n"
                 "NORVO_EXTENSION .txt\r\n"
                 "FILES.BBS_HED_LINE 3\r\n"
                 "NO_PRIO yes\r\n"
                 "SORT_FAQ_SERVER_LIST norm\r\n"
                 "SORT_FILES.BBS YES\r\n"
                 "CUT_FAQ_SERVER_LIST no\r\n"
                 "NRV_NAME_TYPE 1\r\n"
                 "SET_RCVD YES\r\n"
                 "CHECK_RCVD YES\r\n"
                 "KILL_MSG bad\r\n"
                 "UPDATE_FILES.BBS YES\r\n"
                 "WRITE_WITH_KLUDGES YES\r\n"
                 "LOGGING 70000\r\n"
                 "STRING_LENGTH $50\r\n"
                 "AREA_NAME_LENGTH 30\r\n"
                 "FAQ_LENGTH %1100100\r\n"
                 "FIND_IT *,*,*rules*,*,*\r\n"
                 "FIND_IT \"q\"\r\n"
                 "SKIP_IT *,*,*re:*,*,*\r\n"
                 "CHANGE_IT a,b\r\n"
                 "ECHO_LIST elist.lst\r\n"
                 "ECHO_FILES.BBS files.bbs 21\r\n"
                 "UNKNOWN_KEY whatever\r\n")
        self.box.write("elist.lst", "")
        self.box.write("files.bbs", "")
        r = self.run_ok()
        self.assertIn(COMPILING, r.console)
        self.assertNotIn(cp("Ошибка"), r.console)
        rec = self.box.read("norvo.bin")
        self.assertEqual(len(rec), RECSIZE)
        self.assertEqual(pstr(rec, 0), b"3.34")
        self.assertEqual(rec[6:14], b"\x07WIN32  ")
        self.assertEqual(rec[14:56], bytes(42))
        texts = {56: b"RULES: ", 98: b"\x01AREA:", 140: b"my.tpl", 340: b"{AREA} x", 440: b"{AREA}",
                 540: b"", 640: b"faq.cfg", 740: b"", 840: b"faq.lst", 940: b"Pin\\", 1040: b"nrv\\",
                 1140: b"fe\\", 1240: b".TXT"}
        for off, want in texts.items():
            self.assertEqual(pstr(rec, off), want, off)
        self.assertTrue(pstr(rec, 240).endswith(b"norvo.log"))
        self.assertEqual(rec[1340:1358], bytes(18))  # the run counters
        words = {1358: 3, 1360: 0, 1362: 0, 1364: 0, 1366: 1, 1368: 1, 1370: 1, 1372: 0, 1374: 1,
                 1376: 1, 1378: 1, 1380: 2, 1382: 2, 1384: 1, 1386: 1, 1388: 4464, 1390: 2, 1392: 1,
                 1394: 1, 1396: 80, 1398: 30, 1400: 100}
        for off, want in words.items():
            self.assertEqual(word(rec, off), want, off)
        self.assertEqual(rec[1402:1404], b"\0\0")
        self.assertEqual(pstr(rec, 1404), b"elist.lst")
        self.assertEqual(pstr(rec, 1404 + 102), b"files.bbs")
        self.assertEqual(pstr(rec, 1404 + 2 * 102), b"")
        self.assertEqual(word(rec, 2464), 0)
        self.assertEqual(word(rec, 2466), 321)
        self.assertEqual(pstr(rec, 2484), b"*,*,*rules*,*,*")
        self.assertEqual(pstr(rec, 2484 + 102), b"*,*,*re:*,*,*")
        self.assertEqual(pstr(rec, 2484 + 204), b"a,b")
        self.assertEqual(pstr(rec, 2484 + 306), b"\"q\"")  # masks keep their quotes
        self.assertEqual(pstr(rec, 2484 + 306 + 102), b"")
        self.assertEqual(rec[RECSIZE - 306:], bytes(306))
        # The compiled copy carries the control file's time.
        self.assertEqual(int(self.box.path("norvo.bin").stat().st_mtime) // 2,
                         int(self.box.path("norvo.ctl").stat().st_mtime) // 2)

    def test_directory_too_long_for_its_field_is_refused(self):
        # A directory that does not fit with its separator is a configuration
        # error and its line is skipped: a cut value would name another one.
        self.ctl("NORVO_FECHO " + "d" * 99 + "\r\nPATH_TO_*.NRV_FILES " + "p" * 120 + "\r\n"
                 "PATH_TO_BASE " + "b" * 98 + "\r\n")
        r = self.box.run("STAT")
        self.assertEqual(r.rc, 0, r)
        self.assertIn(cp("Ошибка 2 в CFG файле: "), r.console)
        self.assertNotIn(cp("Ошибка 3 в CFG файле: "), r.console)
        rec = self.box.read("norvo.bin")
        self.assertEqual(pstr(rec, 1140), b"")
        self.assertEqual(pstr(rec, 1040), b"")
        self.assertEqual(pstr(rec, 940), b"b" * 98)


class Reuse(ConfigCase):
    def test_second_run_takes_the_compiled_copy(self):
        self.ctl("UPDATE_FAQ_SERVER_CONFIG YES\r\nHEADER_OF_CONFIG none.hdr\r\n")
        r1 = self.run_ok()
        self.assertIn(COMPILING, r1.console)
        bin1 = self.box.read("norvo.bin")
        r2 = self.run_ok()
        self.assertNotIn(COMPILING, r2.console)
        # The same configuration, and the error numbers count this run only.
        expected = error_lines(1, "Не читается / Отсутствует файл с шапкой Конфигурации",
                               "Обновление конфига FAQ Server`a отключено")
        self.assertIn(expected, r1.console)
        self.assertIn(expected, r2.console)
        self.assertNotIn(cp("Ошибка 2"), r2.console)
        self.assertEqual(self.box.read("norvo.bin")[:1404], bin1[:1404])

    def test_new_control_file_time_compiles_again(self):
        self.ctl("STRING_LENGTH 100\r\n")
        self.run_ok()
        self.ctl("STRING_LENGTH 120\r\n")
        self.same_time("norvo.ctl", "norvo.bin")
        r = self.run_ok()
        self.assertNotIn(COMPILING, r.console)  # the time decides, not the contents
        self.assertEqual(word(self.box.read("norvo.bin"), 1396), 100)
        self.box.touch_later("norvo.ctl")
        r = self.run_ok()
        self.assertIn(COMPILING, r.console)
        self.assertEqual(word(self.box.read("norvo.bin"), 1396), 120)
        r = self.run_ok()
        self.assertNotIn(COMPILING, r.console)

    def test_foreign_tag_or_version_compiles_again(self):
        self.ctl("STRING_LENGTH 39\r\n")
        self.run_ok()
        good = bytearray(self.box.read("norvo.bin"))
        for patch in ((6, b"\x07DPMI 32"), (0, b"\x043.33")):
            with self.subTest(patch=patch):
                rec = bytearray(good)
                rec[patch[0]:patch[0] + len(patch[1])] = patch[1]
                rec[1340:1342] = struct.pack("<h", 5)  # stored counters are not used
                self.box.write("norvo.bin", bytes(rec))
                self.same_time("norvo.bin", "norvo.ctl")
                r = self.run_ok()
                self.assertIn(COMPILING, r.console)
                self.assertIn(error_lines(1, " String_Length ", "Принимаем стандатное значение: 80"), r.console)
                self.assertEqual(self.box.read("norvo.bin")[:14], bytes(good[:14]))


class DamagedCopy(ConfigCase):
    def run_ok(self, *args):
        # Without the echo-list index every run rebuilds it and writes the
        # record back, so the runs compared here end with the same record.
        for name in ("norvo.ecl", "norvo.ecr"):
            if self.box.exists(name):
                self.box.path(name).unlink()
        return super().run_ok(*args)

    def compiled(self):
        self.ctl("LOGGING 2\r\n")
        self.run_ok()
        return bytearray(self.box.read("norvo.bin"))

    def test_empty_copy_with_the_same_time(self):
        self.ctl("LOGGING 2\r\n")
        self.box.write("norvo.bin", b"")
        self.same_time("norvo.bin", "norvo.ctl")
        r = self.run_ok()
        self.assertIn(COMPILING, r.console)
        self.assertEqual(len(self.box.read("norvo.bin")), RECSIZE)

    def test_wrong_size_is_compiled_anew(self):
        rec = self.compiled()
        for data in (bytes(rec[:100]), bytes(rec) * 2):
            with self.subTest(size=len(data)):
                self.box.write("norvo.bin", data)
                self.same_time("norvo.bin", "norvo.ctl")
                r = self.run_ok()
                self.assertIn(COMPILING, r.console)
                self.assertBytes(self.box.read("norvo.bin"), bytes(rec))

    def test_impossible_counts_are_compiled_anew(self):
        rec = self.compiled()
        for off, value in ((1380, 11), (1390, 51), (1392, 0xFFFF), (1394, 51)):
            with self.subTest(offset=off):
                bad = bytearray(rec)
                struct.pack_into("<H", bad, off, value)
                self.box.write("norvo.bin", bytes(bad))
                self.same_time("norvo.bin", "norvo.ctl")
                r = self.run_ok()
                self.assertIn(COMPILING, r.console)
                self.assertBytes(self.box.read("norvo.bin"), bytes(rec))

    def test_long_length_bytes_are_clamped(self):
        rec = self.compiled()
        for off in (56, 140, 1240, 1404, 2484):
            rec[off] = 255
        self.box.write("norvo.bin", bytes(rec))
        self.same_time("norvo.bin", "norvo.ctl")
        r = self.run_ok()
        self.assertNotIn(COMPILING, r.console)


class ConfigErrors(ConfigCase):
    def test_numbered_errors_on_console_and_in_log(self):
        self.ctl("AREA_NAME_LENGTH 9\r\nSTRING_LENGTH 201\r\nFAQ_LENGTH 4\r\n"
                 "UPDATE_FAQ_SERVER_CONFIG YES\r\nECHO_FILES.BBS list.bbs x1\r\n")
        r = self.run_ok()
        compiling = error_lines(1, "ECHO_FILES.BBS list.bbs x1", "Строка пропущена")
        errors = (error_lines(2, " Area_Name_Length", "Принимаем стандатное значение: 40")
                  + error_lines(3, "Не читается / Отсутствует файл с шапкой Конфигурации",
                                "Обновление конфига FAQ Server`a отключено")
                  + error_lines(4, " String_Length ", "Принимаем стандатное значение: 80")
                  + error_lines(5, " FAQ_Length ", "Принимаем стандатное значение: 100"))
        self.assertIn(compiling + errors, r.console)
        # The log opens in the check: the error found while compiling is not in it.
        log = self.box.read("norvo.log")
        self.assertTrue(log.startswith(b" --- 05 Mar 2026  9:07:04" + errors), log)

    def test_list_header_is_checked_after_the_config_header(self):
        self.box.write("head.cfg", "line 1\r\nline 2\r\n")
        self.ctl("UPDATE_FAQ_SERVER_CONFIG YES\r\nHEADER_OF_CONFIG head.cfg\r\nHEADER_OF_LIST none.lst\r\n")
        r = self.run_ok()
        self.assertIn(error_lines(1, "Не читается / Отсутствует файл с шапкой списка",
                                  "Обновление конфига FAQ Server`a отключено"), r.console)

    def test_faq_headers_are_counted(self):
        self.box.write("head.cfg", "line 1\r\nline 2\r\nline 3")
        self.box.write("head.lst", "one\r\n")
        self.ctl("UPDATE_FAQ_SERVER_CONFIG YES\r\nHEADER_OF_CONFIG head.cfg\r\nHEADER_OF_LIST head.lst\r\n")
        r = self.run_ok()
        self.assertNotIn(cp("Ошибка"), r.console)

    def test_logging_values(self):
        # Configuration errors are level 0: they reach the log at every LOGGING.
        base = int(self.box.path(".").stat().st_mtime) - 600
        for i, value in enumerate(("1", "0", "4 ", "x")):
            with self.subTest(logging=value):
                self.box.write("norvo.ctl", "LOGGING " + value + "\r\nFAQ_LENGTH 1\r\n", mtime=base + 10 * i)
                self.box.write("norvo.log", b"")
                r = self.run_ok()
                self.assertIn(COMPILING, r.console)
                self.assertIn(cp(" FAQ_Length "), self.box.read("norvo.log"))

    def test_long_names_are_allowed_outside_dos16(self):
        self.ctl("NRV_NAME_TYPE 2\r\n")
        r = self.run_ok()
        self.assertNotIn(cp("Ошибка"), r.console)


class Dos16Config(ConfigCase):
    profile = "dpmi16"

    def test_long_name_choice_is_an_error(self):
        self.ctl("NRV_NAME_TYPE 2\r\nSTRING_LENGTH 30\r\n")
        r = self.run_ok()
        self.assertIn(error_lines(1, " В ДОС16 версиях невозможно использовать длинные имена",
                                  "Принимаем стандатное значение: 0")
                      + error_lines(2, " String_Length ", "Принимаем стандатное значение: 80"), r.console)
        self.assertIn(cp("ДОС16"), self.box.read("norvo.log"))


if __name__ == "__main__":
    main()
