"""Read-only charters and charters that cannot be erased: no mode replaces,
renames over or erases them, every failure is logged, and nothing is left
behind. A read-only file is one whose owner has no write permission, also
when root runs the program (as the attribute is on Windows)."""
import os
import stat
import subprocess
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from harness import cp, main, on_wine  # noqa: E402
from runbytes import CLOSING, CRLF, STAMP, row  # noqa: E402
from test_fechomove import FETEXT, HEAD_LOG, T2005, T2010, FechoCase  # noqa: E402
from test_fechomove import filed as fefiled  # noqa: E402
from test_mainmode import MainModeCase, charter_text, filed, msg  # noqa: E402
from test_rewrite import HEAD, REIDENT_HEAD, ServiceCase, fbbs  # noqa: E402

OLD_CHARTER = b"AREA:SU.GENERAL\r\nold text\r\n"
WRITEERR = cp("Ошибка при записи файла") + CRLF


def make_read_only(case, path):  # the sandbox removes it as it is
    os.chmod(path, stat.S_IRUSR | stat.S_IRGRP | stat.S_IROTH)


def make_immutable(case, path):
    """The file cannot be erased by anyone (also not by root), through the
    file system's immutable flag; the test is skipped where that is not
    possible."""
    try:
        done = subprocess.run(["chattr", "+i", str(path)], capture_output=True).returncode == 0
    except OSError:
        done = False
    if not done:
        raise unittest.SkipTest("the immutable flag cannot be set here")
    case.addCleanup(subprocess.run, ["chattr", "-i", str(path)], capture_output=True)


class MainMode(MainModeCase):
    def test_read_only_charter_is_not_replaced(self):
        self.box.write("norvo.ctl", "PATH_TO_BASE Pin\r\nPATH_TO_*.NRV_FILES nrv\r\n"
                       "UPDATE_FILES.BBS Yes\r\nAREA_NAME_LENGTH 10\r\n")
        make_read_only(self, self.box.write("nrv/SUGENERA.NRV", OLD_CHARTER))
        self.pkt("A.PKT", [msg(charter_text(area="SU.GENERAL"))])
        self.run_main()
        self.assertBytes(self.box.read("nrv/SUGENERA.NRV"), OLD_CHARTER)
        self.assertEqual(sorted(p.name for p in self.box.path("nrv").iterdir()), ["SUGENERA.NRV"])
        self.assertBytes(self.log(), STAMP + cp(" --- Основной режим --- ") + CRLF
                         + filed("SUGENERA.NRV", "SU.GENERAL", "")[:-2] + WRITEERR
                         + row("Всего писем обработано", 1) + row("Маленьких неприятностей было", 1)
                         + CLOSING)


class Fechomove(FechoCase):
    def test_read_only_charter_is_not_replaced(self):
        make_read_only(self, self.box.write("nrv/SUGENERA.NRV", OLD_CHARTER, mtime=T2005))
        self.box.write("fe/sugenera.nrv", FETEXT, mtime=T2010)
        self.fecho("KILL")
        self.assertBytes(self.box.read("nrv/SUGENERA.NRV"), OLD_CHARTER)
        self.assertEqual(self.files("nrv"), ["SUGENERA.NRV"])
        self.assertTrue(self.box.exists("fe/sugenera.nrv"))
        self.assertBytes(self.box.read("norvo.sta"), b"")
        self.assertBytes(self.log(), HEAD_LOG + WRITEERR + CLOSING)

    def test_read_only_file_echo_file_is_not_erased(self):
        make_read_only(self, self.box.write("fe/sugenera.nrv", FETEXT, mtime=T2010))
        self.fecho("KILL")
        self.assertTrue(self.box.exists("fe/sugenera.nrv"))
        self.assertBytes(self.log(), HEAD_LOG + fefiled("SUGENERA.NRV", "su.general", "Добавлен ")
                         + b"sugenera.nrv" + cp(" не доступен!") + CRLF + CLOSING)


class Rewrite(ServiceCase):
    def collision(self, protect, *option):
        self.charter("A.NRV", "SU.GENERAL", b"from a\r\n", mtime=T2010)
        self.charter("SUGENERA.NRV", "SU.GENERAL", b"named\r\n", mtime=T2005)
        protect(self, self.box.path("nrv/SUGENERA.NRV"))
        self.service(*option)
        # Both files keep their names and their texts.
        self.assertEqual(self.files(), ["A.NRV", "Files.BBS", "SUGENERA.NRV"])
        self.assertBytes(self.box.read("nrv/A.NRV"), b"AREA:SU.GENERAL\r\nfrom a\r\n")
        self.assertBytes(self.box.read("nrv/SUGENERA.NRV"), b"AREA:SU.GENERAL\r\nnamed\r\n")
        self.assertBytes(self.log(), HEAD + cp("A.NRV глюк правлю Не переимовался в SUGENERA.NRV")
                         + CRLF + cp("SUGENERA.NRV не доступен!") + CRLF + CLOSING)
        self.assertBytes(self.box.read("nrv/Files.BBS"),
                         fbbs(("A.NRV", "SU.GENERAL"), ("SUGENERA.NRV", "SU.GENERAL")))

    def test_kill_with_a_read_only_target(self):
        self.collision(make_read_only, "KILL")

    def test_new_with_a_read_only_target(self):
        self.collision(make_read_only, "NEW")

    def test_kill_with_a_target_nobody_may_erase(self):
        self.collision(make_immutable, "KILL")

    def test_read_only_file_without_identifier_stays(self):
        make_read_only(self, self.box.write("nrv/JUNK.NRV", b"hello\r\n"))
        self.service()
        self.assertBytes(self.box.read("nrv/JUNK.NRV"), b"hello\r\n")
        self.assertBytes(self.log(), HEAD + b"JUNK.NRV" + cp(" Hет сслыки на область") + CRLF
                         + b"JUNK.NRV" + cp(" не доступен!") + CRLF + CLOSING)

    def test_read_only_charter_may_take_its_name(self):
        # Renaming a read-only file is allowed, as on the targets.
        self.charter("A.NRV", "SU.GENERAL", b"from a\r\n")
        make_read_only(self, self.box.path("nrv/A.NRV"))
        self.service()
        self.assertEqual(self.files(), ["Files.BBS", "SUGENERA.NRV"])
        self.assertBytes(self.box.read("nrv/SUGENERA.NRV"), b"AREA:SU.GENERAL\r\nfrom a\r\n")


class Reident(ServiceCase):
    mode = "REIDENT"

    def test_read_only_charter_is_left_as_it_was(self):
        self.charter("A.NRV", "SU.GENERAL", ident="OLD:")
        self.charter("B.NRV", "RU.TEST", ident="OLD:")
        make_read_only(self, self.box.path("nrv/A.NRV"))
        r = self.service(rc=1)
        self.assertBytes(self.box.read("nrv/A.NRV"), b"OLD:SU.GENERAL\r\ntext\r\n")
        self.assertEqual(stat.S_IMODE(os.stat(self.box.path("nrv/A.NRV")).st_mode) & stat.S_IWUSR, 0)
        # The run ends there, as when a repaired copy cannot be moved into
        # place, but no copy is left behind: the charter itself is intact.
        self.assertBytes(self.box.read("nrv/B.NRV"), b"OLD:RU.TEST\r\ntext\r\n")
        self.assertEqual(self.files(), ["A.NRV", "B.NRV"])
        mismatch = cp(" Идентификатор в файле {} не соответствует конфигурации")
        self.assertBytes(self.log(), REIDENT_HEAD + cp(" Поиск по символу ") + b'":" ---' + CRLF
                         + mismatch.replace(b"{}", b"A.NRV") + CRLF
                         + cp("Нет доступа к временному файлу Работа прервана.") + CRLF
                         + cp("Не удалось переименовать временный файл") + b"nrv/A.NRV" + CRLF
                         + CLOSING)

if __name__ == "__main__":
    main()
