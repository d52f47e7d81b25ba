"""The program's own directory and the paths of the control file: a program
directory of any length the system allows, its own spelling on POSIX, path
values longer than their field, and trailing blanks of a path."""
import os
import shutil
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from harness import NorvoTestCase, cp, main, on_wine  # noqa: E402

NO_TEMPLATE = cp("Нет доступа к темплейту! ")


class ProgramDirectory(NorvoTestCase):
    def deep(self, length):
        """A new directory below the sandbox whose full path has `length` characters."""
        p = str(self.box.dir)
        self.assertLess(len(p) + 2, length)
        while len(p) < length:
            need = length - len(p)
            seg = min(50, need - 1)
            if need - 1 - seg == 1:
                seg -= 1
            p += "/" + "d" * seg
        self.assertEqual(len(p), length)
        os.makedirs(p)
        shutil.copy2(self.box.dir / self.box.exe_name, Path(p) / self.box.exe_name)
        return Path(p)

    def run_in(self, where, *args):
        own = self.box.dir
        self.box.dir = where
        try:
            return self.box.run(*args)
        finally:
            self.box.dir = own

    def check_own_files(self, length):
        deep = self.deep(length)
        # The ancestor holds a control file of its own that must stay unread.
        self.box.write("norvo.ctl", "LOG_NAME root.log\r\n")
        (deep / "norvo.ctl").write_bytes(b"LOGGING 2\r\n")
        (deep / "norvo.tpl").write_bytes(b"@AREA\r\n")
        r = self.run_in(deep, "STAT")
        self.assertEqual(r.rc, 0, r)
        for name in ("norvo.bin", "norvo.ecl", "norvo.ecr", "norvo.log", "norvo.sta"):
            self.assertTrue((deep / name).exists(), name)
            self.assertFalse(self.box.exists(name), name)
        self.assertFalse(self.box.exists("root.log"))
        # The log and the template are two files, each whole.
        self.assertEqual(sorted(p.name for p in deep.iterdir()),
                         sorted([self.box.exe_name, "norvo.bin", "norvo.ctl", "norvo.ecl", "norvo.ecr", "norvo.log", "norvo.sta",
                                 "norvo.tpl"]))
        r = self.run_in(deep, "TESTTPL")
        self.assertEqual(r.rc, 0, r)
        self.assertNotIn(NO_TEMPLATE, r.console)
        self.assertEqual((deep / "norvo.tpl").read_bytes(), b"@AREA\r\n")

    def test_a_program_directory_longer_than_the_name_fields(self):
        for length in (96, 121):
            with self.subTest(length=length):
                self.check_own_files(length)
                shutil.rmtree(self.box.dir / "dddddddddddddddddddddddddddddddddddddddddddddddddd",
                              ignore_errors=True)

    def test_a_program_directory_longer_than_a_text_value(self):
        if on_wine():
            self.skipTest("the Windows console program's paths end at 260 characters")
        self.check_own_files(261)

    def test_the_program_directory_keeps_its_spelling(self):
        if on_wine():
            self.skipTest("the Windows file system ignores letter case")
        own = self.box.dir / "Ab"
        other = self.box.dir / "AB"
        own.mkdir()
        other.mkdir()
        shutil.copy2(self.box.dir / self.box.exe_name, own / self.box.exe_name)
        (own / "norvo.ctl").write_bytes(b"LOGGING 2\r\n")
        (other / "norvo.ctl").write_bytes(b"LOG_NAME other.log\r\n")
        r = self.run_in(own, "STAT")
        self.assertEqual(r.rc, 0, r)
        self.assertTrue((own / "norvo.bin").exists())
        self.assertTrue((own / "norvo.log").exists())
        self.assertFalse((other / "norvo.bin").exists())
        self.assertFalse((other / "other.log").exists())


class PathValues(NorvoTestCase):
    def test_a_path_longer_than_its_field_is_a_configuration_error(self):
        long_dir = "x" * 120
        self.box.write("norvo.ctl", f"LOG_NAME {long_dir}.log\r\nTPL_FILE {long_dir}.tpl\r\n"
                                    f"PATH_TO_*.NRV_FILES {'p' * 99}\r\n")
        r = self.box.run("STAT")
        self.assertEqual(r.rc, 0, r)
        for n in (1, 2, 3):
            self.assertIn(cp(f"Ошибка {n} в CFG файле: "), r.console)
        self.assertIn(cp("Строка пропущена"), r.console)
        # The lines are skipped: the defaults stay, and no cut name is made.
        self.assertTrue(self.box.exists("norvo.log"))
        names = [p.name for p in self.box.dir.iterdir()]
        self.assertFalse([n for n in names if n.startswith("xxx") or n.startswith("ppp")], names)

    def test_a_value_that_fits_is_taken(self):
        self.box.write("norvo.ctl", f"LOG_NAME {'y' * 95}.log\r\n")
        r = self.box.run("STAT")
        self.assertEqual(r.rc, 0, r)
        self.assertTrue(self.box.exists("y" * 95 + ".log"))
        self.assertNotIn(cp("в CFG файле"), r.console)

    def test_trailing_blanks_of_a_path_are_no_part_of_it(self):
        self.box.write("norvo.ctl", "LOG_NAME x.log  \r\n")
        r = self.box.run("STAT")
        self.assertEqual(r.rc, 0, r)
        self.assertTrue(self.box.exists("x.log"))
        self.assertEqual([p.name for p in self.box.dir.iterdir() if p.name.startswith("x.log")], ["x.log"])


if __name__ == "__main__":
    main()
