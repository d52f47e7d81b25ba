"""Charter names that would be hidden or name a directory are no charter
names: each area gets its own charter or none, never another area's."""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from harness import cp, main  # noqa: E402
from runbytes import CLOSING, CRLF, STAMP, row  # noqa: E402
from test_mainmode import BASE_CTL, MainModeCase, charter_text, filed, msg  # noqa: E402


def no_name(tag):
    return cp(f"Для обл.: {tag} невозможно выбрать имя файла") + CRLF


HEAD = STAMP + cp(" --- Основной режим --- ") + CRLF


class DotNames(MainModeCase):
    def test_dot_led_tags_are_two_areas_without_names(self):
        # ".hidden" and ".HIDDEN" would both be ".HIDDEN.NRV", a hidden file
        # that the next area would overwrite; a tag of dropped characters
        # would be ".NRV".
        self.ctl("NRV_NAME_TYPE 2\r\n")
        self.pkt("A.PKT", [msg(charter_text(area=".hidden")), msg(charter_text(area=".HIDDEN")),
                           msg(charter_text(area="a:b")), msg(charter_text(area="::"))])
        self.run_main()
        self.assertEqual(sorted(p.name for p in self.box.path("nrv").iterdir()), ["AB.NRV", "Files.BBS"])
        self.assertBytes(self.box.read("nrv/Files.BBS"), b"AB.NRV        a:b\r\n")
        self.assertBytes(self.log(), HEAD + no_name(".hidden") + no_name(".HIDDEN")
                         + filed("AB.NRV", "a:b", "добавлен") + no_name("::")
                         + row("Всего писем обработано", 4) + row("Было добавлено правил", 1)
                         + row("Невозможно выбрать имя для правил", 3) + CLOSING)
        # A second run of the same mail adds nothing new.
        self.box.touch_later("in/A.PKT")
        self.run_main()
        self.assertIn(row("Было обновлено правил", 1), self.log())

    def test_parent_directory_name_with_an_empty_extension(self):
        # With no extension the tag ".." would name the charter directory's
        # parent, where the template's file functions would then write.
        self.box.write("norvo.tpl", "@WRITE(@FILENAME/x.txt,escaped)@KILLFILE(@FILENAME/keep.txt)\r\n"
                       "@TEXT\r\n")
        self.box.write("keep.txt", b"kept\r\n")
        self.box.path("nrv/sub").mkdir()
        self.ctl("NRV_NAME_TYPE 2\r\nNORVO_EXTENSION\r\nPATH_TO_*.NRV_FILES nrv/sub\r\n")
        self.pkt("A.PKT", [msg(charter_text(area="..")), msg(charter_text(area=".")),
                           msg(charter_text(area="RU.TEST"))])
        self.run_main()
        self.assertBytes(self.box.read("keep.txt"), b"kept\r\n")
        self.assertFalse(self.box.exists("nrv/x.txt"))
        self.assertFalse(self.box.exists("x.txt"))
        self.assertEqual(sorted(p.name for p in self.box.path("nrv").iterdir()), ["sub"])
        self.assertEqual(sorted(p.name for p in self.box.path("nrv/sub").iterdir()),
                         ["Files.BBS", "RU.TEST"])
        self.assertBytes(self.log(), HEAD + no_name("..") + no_name(".")
                         + filed("RU.TEST", "RU.TEST", "добавлен")
                         + row("Всего писем обработано", 3) + row("Было добавлено правил", 1)
                         + row("Невозможно выбрать имя для правил", 2) + CLOSING)


if __name__ == "__main__":
    main()
