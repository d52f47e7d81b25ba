"""Start-up: help words, the missing control file, the banner, the log stamps,
the memory line and the exit codes."""
import re
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import pktwriter as pw  # noqa: E402
from harness import NorvoTestCase, cp, main  # noqa: E402

BANNER = (b"Norvo Server, Win32\r\n\r\n"
          b"Version 3.34, it was compiled at: 24/9/2000 20:04:54\r\n\r\n")
STAMP = b" --- 05 Mar 2026  9:07:04"
CLOSING = STAMP + cp(" --- Norvo Версия ") + b"3.34 WIN32 --- \r\n"
NO_ECHOLIST = cp("Для работы режима FECHOMOVE необходим эхолист") + b"\r\n"
NO_FECHO = cp("Для работы режима FECHOMOVE необходима файловая эха") + b"\r\n"
NO_LOG = cp("Не удалось открыть LOG файл , работаем без него") + b"\r\n"
MEMORY = re.compile(rb"\r\nMemory leak: -?[0-9]+\r\n\Z")


class HelpWords(NorvoTestCase):
    def test_help_words_read_no_configuration(self):
        for word in ("help", "HeLp", "/h", "/H", "/?"):
            with self.subTest(word=word):
                r = self.box.run(word)
                self.assertEqual(r.rc, 0, r)
                self.assertBytes(r.console, BANNER + b"\r\nMemory leak: 0\r\n")
                self.assertEqual(r.out, b"")
                self.assertFalse(self.box.exists("norvo.log"))
                self.assertFalse(self.box.exists("norvo.bin"))

    def test_help_ignores_a_broken_configuration(self):
        self.box.write("norvo.ctl", "STRING_LENGTH 1\r\n")
        r = self.box.run("help")
        self.assertEqual(r.rc, 0, r)
        self.assertNotIn(cp("Ошибка"), r.console)
        self.assertNotIn(cp("Компиляция"), r.console)
        self.assertFalse(self.box.exists("norvo.bin"))


class MissingControlFile(NorvoTestCase):
    def test_exit_3_with_the_console_line(self):
        r = self.box.run("FECHOMOVE")
        self.assertEqual(r.rc, 3, r)
        self.assertBytes(r.console, BANNER + cp("Ошибка при работе с файлом конфигурации. Нет доступа.") + b"\r\n")
        self.assertFalse(self.box.exists("norvo.log"))
        self.assertFalse(self.box.exists("norvo.bin"))


    def test_compiled_copy_that_cannot_be_created(self):
        self.box.write("norvo.ctl", "STRING_LENGTH 39\r\n")
        self.box.path("norvo.bin").mkdir()
        r = self.box.run("FECHOMOVE")
        self.assertEqual(r.rc, 3, r)
        self.assertBytes(r.console, BANNER + cp("Ошибка при работе с файлом конфигурации. Нет доступа.") + b"\r\n")
        self.assertFalse(self.box.exists("norvo.log"))


class LogStamps(NorvoTestCase):
    def test_opening_and_closing_stamps(self):
        self.box.write("norvo.ctl", "")
        r = self.box.run("FECHOMOVE")
        self.assertEqual(r.rc, 0, r)
        self.assertTrue(r.console.startswith(BANNER + cp("Компиляция файла конфигурации") + b"\r\n"), r)
        self.assertIn(b"\r\n" + NO_ECHOLIST, r.console)
        self.assertRegex(r.console, MEMORY)
        # The console message of the mode is not logged: only the two stamps.
        self.assertBytes(self.box.read("norvo.log"), STAMP + CLOSING)

    def test_existing_log_is_appended_to(self):
        self.box.write("norvo.ctl", "")
        self.box.write("norvo.log", b"earlier run\r\n")
        self.box.run("FECHOMOVE")
        self.box.run("fechomove")
        self.assertBytes(self.box.read("norvo.log"), b"earlier run\r\n" + (STAMP + CLOSING) * 2)

    def test_log_name_from_the_control_file(self):
        self.box.write("norvo.ctl", "LOG_NAME my.log\r\n")
        self.box.run("FECHOMOVE")
        self.assertFalse(self.box.exists("norvo.log"))
        self.assertBytes(self.box.read("my.log"), STAMP + CLOSING)
        # The second run takes the log name from norvo.bin.
        self.box.run("FECHOMOVE")
        self.assertBytes(self.box.read("my.log"), (STAMP + CLOSING) * 2)

    def test_empty_log_name_switches_the_log_off(self):
        self.box.write("norvo.ctl", "LOG_NAME\r\nSTRING_LENGTH 39\r\n")
        r = self.box.run("FECHOMOVE")
        self.assertEqual(r.rc, 0, r)
        self.assertIn(cp("Ошибка 1 в CFG файле:  String_Length "), r.console)
        self.assertFalse(self.box.exists("norvo.log"))

    def test_log_that_cannot_be_opened(self):
        self.box.write("norvo.ctl", "LOG_NAME nodir/x.log\r\nUPDATE_FAQ_SERVER_CONFIG YES\r\n")
        for _ in range(2):  # compiled, then taken from norvo.bin: the same report
            r = self.box.run("FECHOMOVE")
            self.assertEqual(r.rc, 0, r)
            self.assertIn(NO_LOG + b"\r\n" + cp("Ошибка 2 в CFG файле: Не читается / Отсутствует файл с шапкой Конфигурации")
                          + b"\r\n", r.console)
            self.assertFalse(self.box.exists("nodir"))

    def test_errors_before_log_name_reach_the_console_only(self):
        self.box.write("norvo.ctl", "ECHO_FILES.BBS x.bbs\r\nLOG_NAME my.log\r\nSTRING_LENGTH 39\r\n")
        r = self.box.run("FECHOMOVE")
        self.assertIn(b"\r\n" + cp("Ошибка 1 в CFG файле: ECHO_FILES.BBS x.bbs") + b"\r\n"
                      + cp("Строка пропущена") + b"\r\n", r.console)
        self.assertBytes(self.box.read("my.log"),
                         STAMP + b"\r\n" + cp("Ошибка 2 в CFG файле:  String_Length ") + b"\r\n"
                         + cp("Принимаем стандатное значение: 80") + b"\r\n" + CLOSING)


class ShippedProgram(NorvoTestCase):
    """The program as shipped has no test hook: the variable that fixes the
    clock of the test build (every run of the harness sets it) leaves its
    stamps at the real time."""
    profile = "shipped"

    def test_the_test_clock_variable_is_ignored(self):
        self.box.write("norvo.ctl", "")
        r = self.box.run("FECHOMOVE")
        self.assertEqual(r.rc, 0, r)
        self.assertTrue(self.box.read("norvo.log").startswith(b" --- "), r)
        self.assertNotIn(STAMP, self.box.read("norvo.log"))


class LogLevels(NorvoTestCase):
    """LOGGING decides what reaches the log; the console gets every text."""

    def test_levels_reach_the_log_up_to_logging(self):
        self.box.path("in").mkdir()
        body = pw.text("RU.TEST", ["Rule one."], msgid="2:5020/1 1234abcd")
        self.box.write("in/0001.pkt", pw.packet([pw.message(body)]))
        no_tpl = cp("Нет доступа к темплейту!")
        processed = cp("Всего писем обработано").ljust(34) + b"; 1\r\n"
        base = int(self.box.path(".").stat().st_mtime) - 600
        # LOGGING 0 is taken as 2; a value that is not a number is 0, so 2 too.
        for i, (logging, detail) in enumerate((("1", False), ("2", True), ("0", True), ("x", True),
                                               ("3", True))):
            with self.subTest(logging=logging):
                self.box.write("norvo.ctl", "PATH_TO_BASE Pin\r\nLOGGING " + logging + "\r\n",
                               mtime=base + 10 * i)
                self.box.write("norvo.log", b"")
                r = self.box.run()
                self.assertEqual(r.rc, 0, r)
                self.assertIn(no_tpl, r.console)
                self.assertIn(processed, r.console)
                log = self.box.read("norvo.log")
                self.assertEqual(no_tpl in log, detail, log)
                self.assertTrue(log.endswith(processed + CLOSING), log)

    def test_echo_list_index_that_cannot_be_written(self):
        self.box.write("norvo.ctl", "ECHO_LIST elist.lst\r\nNORVO_FECHO fe\\\r\n")
        self.box.write("elist.lst", "")
        self.box.path("norvo.ecl").mkdir()
        r = self.box.run("FECHOMOVE")
        self.assertEqual(r.rc, 0, r)
        failed = cp("Ошибка при работе с эхолистом. Нет доступа. Эхолисты отключены") + b"\r\n"
        # The echo lists are off for the run, so FECHOMOVE finds none.
        self.assertIn(failed + b"\r\n" + NO_ECHOLIST, r.console)
        self.assertBytes(self.box.read("norvo.log"), STAMP + failed + CLOSING)


class Modes(NorvoTestCase):
    def test_fechomove_needs_a_file_echo(self):
        self.box.write("norvo.ctl", "ECHO_LIST elist.lst\r\n")
        self.box.write("elist.lst", "")
        r = self.box.run("FeChoMove")
        self.assertEqual(r.rc, 0, r)
        self.assertIn(NO_FECHO, r.console)
        self.assertNotIn(NO_ECHOLIST, r.console)
        self.assertBytes(self.box.read("norvo.log"), STAMP + CLOSING)

    def test_mode_word_is_case_blind_and_whole(self):
        self.box.write("norvo.ctl", "")
        r = self.box.run("stat")
        self.assertEqual(r.rc, 0, r)
        self.assertTrue(r.out.startswith(cp("Статистика обновлений правил")), r)
        self.assertIn(cp(" --- Генерация статистики ---"), self.box.read("norvo.log"))
        # A longer word is no mode word: the main mode takes it as its input
        # identifier (here a message area that cannot be opened).
        r = self.box.run("STATS")
        self.assertEqual(r.rc, 4, r)
        self.assertEqual(r.out, b"")
        self.assertTrue(self.box.read("norvo.log").endswith(
            STAMP + cp(" --- Основной режим --- STATS ---") + b"\r\n"
            + cp("Невозможно открыть базу сообщений, работа прервана") + b"\r\n" + CLOSING))


class Dos16Build(NorvoTestCase):
    profile = "dpmi16"

    def test_banner_and_tag(self):
        self.box.write("norvo.ctl", "")
        r = self.box.run("FECHOMOVE")
        self.assertEqual(r.rc, 0, r)
        self.assertTrue(r.console.startswith(b"Norvo Server, DOS Protected Mode 16 Bit\r\n\r\n"), r)
        self.assertBytes(self.box.read("norvo.log"),
                         STAMP + STAMP + cp(" --- Norvo Версия ") + b"3.34 DPMI 16 --- \r\n")
        self.assertEqual(self.box.read("norvo.bin")[6:14], b"\x07DPMI 16")


if __name__ == "__main__":
    main()
