"""REWRITE and REIDENT over the charter directory, byte for byte."""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from harness import NorvoTestCase, cp, main  # noqa: E402
from test_fechomove import T2005, T2010, T2020  # noqa: E402
from test_mainmode import BANNER, CLOSING, COMPILING, CRLF, MEMORY_LINE, STAMP  # noqa: E402

CTL = ("PATH_TO_*.NRV_FILES nrv/\r\n"
       "UPDATE_FILES.BBS Yes\r\n"
       "AREA_NAME_LENGTH 12\r\n"
       "UPDATE_FAQ_SERVER_CONFIG Yes\r\n"
       "REAL_LIST_FILE faq.lst\r\n"
       "HEADER_OF_LIST lhead.txt\r\n"
       "REAL_CONFIG_FILE faq.cfg\r\n"
       "HEADER_OF_CONFIG chead.txt\r\n"
       "SAMPLE_FOR_CONFIG_FILE {AREA} {FILE}\r\n")

HEAD = STAMP + cp(" --- Режим REWRITE ---") + CRLF


def fixing(name, newname, ok=True):
    word = " Переимован в " if ok else " Не переимовался в "
    return (name + " глюк правлю" + word + newname).encode("cp866") + CRLF


def busy(name, tag, stored):
    return cp(f"Файл {name} от {tag} занят {stored} областью.") + CRLF


def fbbs(*pairs):
    return b"".join(n.encode().ljust(13) + b" " + t.encode() + CRLF for n, t in pairs)


def faq(*pairs):
    lst = b"; list\r\n" + b"".join(t.encode().ljust(12) + CRLF for _, t in pairs)
    cfg = b"; cfg\r\n" + b"".join(t.encode().ljust(12) + b" " + n.encode().ljust(13) + CRLF
                                  for n, t in pairs)
    return lst, cfg


class ServiceCase(NorvoTestCase):
    mode = "REWRITE"

    def setUp(self):
        super().setUp()
        self.box.path("nrv").mkdir()
        self.box.write("norvo.ctl", CTL)
        self.box.write("lhead.txt", "; list\r\n")
        self.box.write("chead.txt", "; cfg\r\n")

    def charter(self, name, tag, body=b"text\r\n", mtime=None, ident="AREA:"):
        self.box.write("nrv/" + name, ident.encode() + tag.encode() + CRLF + body, mtime=mtime)

    def service(self, *args, rc=0):
        r = self.box.run(self.mode, *args)
        self.assertEqual(r.rc, rc, r)
        m = MEMORY_LINE.search(r.err)
        if m:
            r.err = r.err[:m.start()]
        return r

    def files(self):
        return sorted(p.name for p in self.box.path("nrv").iterdir())

    def log(self):
        return self.box.read("norvo.log")


class Rewrite(ServiceCase):
    def test_rename_keep_and_erase(self):
        self.charter("X.NRV", "SU.GENERAL", b"general\r\n")
        self.charter("RUTEST.NRV", "RU.TEST")
        self.charter("rulower.nrv", "ru.lower", ident="area:")
        self.charter("AB.NRV", "A.B")
        self.box.write("nrv/JUNK.NRV", b"hello\r\n")
        self.box.write("nrv/Files.BBS", b"OLD.NRV       OLD.AREA\r\n")
        self.box.write("faq.lst", b"stale\r\n")
        self.box.write("faq.cfg", b"stale\r\n")
        r = self.service()
        done = cp(" Обработан")
        noarea = b"JUNK.NRV" + cp(" Hет сслыки на область") + CRLF  # the "H" is Latin
        road = (b"    1 AB.NRV " + done + CRLF
                + b"    2 JUNK.NRV " + noarea + CRLF
                + b"    3 rulower.nrv " + done + CRLF
                + b"    4 RUTEST.NRV " + done + CRLF
                + b"    5 X.NRV " + fixing("X.NRV", "SUGENERA.NRV") + done + CRLF)
        self.assertBytes(r.console, BANNER + COMPILING + CRLF + CRLF + cp(" --- Режим REWRITE ---")
                         + CRLF + road)
        self.assertEqual(self.files(), ["AB.NRV", "Files.BBS", "RUTEST.NRV", "SUGENERA.NRV",
                                        "rulower.nrv"])
        self.assertBytes(self.box.read("nrv/SUGENERA.NRV"), b"AREA:SU.GENERAL\r\ngeneral\r\n")
        # The lists hold exactly the charters handled, rebuilt from the headers.
        pairs = [("RULOWER.NRV", "ru.lower"), ("RUTEST.NRV", "RU.TEST"),
                 ("SUGENERA.NRV", "SU.GENERAL")]
        self.assertBytes(self.box.read("nrv/Files.BBS"), fbbs(*pairs))
        lst, cfg = faq(*pairs)
        self.assertBytes(self.box.read("faq.lst"), lst)
        self.assertBytes(self.box.read("faq.cfg"), cfg)
        self.assertBytes(self.log(), HEAD + noarea + fixing("X.NRV", "SUGENERA.NRV") + CLOSING)

    def test_same_area_without_option_keeps_the_named_file(self):
        self.charter("A.NRV", "SU.GENERAL", b"from a\r\n")
        self.charter("SUGENERA.NRV", "SU.GENERAL", b"named\r\n")
        self.service()
        self.assertEqual(self.files(), ["Files.BBS", "SUGENERA.NRV"])
        self.assertBytes(self.box.read("nrv/SUGENERA.NRV"), b"AREA:SU.GENERAL\r\nnamed\r\n")
        self.assertBytes(self.box.read("nrv/Files.BBS"), fbbs(("SUGENERA.NRV", "SU.GENERAL")))
        self.assertBytes(self.log(), HEAD + fixing("A.NRV", "SUGENERA.NRV", ok=False) + CLOSING)

    def test_same_area_with_kill_takes_the_name(self):
        # Tags that differ in case and blanks name the same area.
        self.charter("A.NRV", "su.general", b"from a\r\n")
        self.charter("SUGENERA.NRV", " SU.GENERAL ", b"named\r\n")
        self.service("kill")
        self.assertEqual(self.files(), ["Files.BBS", "SUGENERA.NRV"])
        self.assertBytes(self.box.read("nrv/SUGENERA.NRV"), b"AREA:su.general\r\nfrom a\r\n")
        self.assertBytes(self.box.read("nrv/Files.BBS"), fbbs(("SUGENERA.NRV", "su.general")))
        self.assertBytes(self.log(), HEAD + fixing("A.NRV", "SUGENERA.NRV") + CLOSING)

    def test_new_decides_each_collision_by_its_pair_of_times(self):
        self.charter("A.NRV", "SU.GENERAL", b"newer a\r\n", mtime=T2020)
        self.charter("SUGENERA.NRV", "SU.GENERAL", b"older named\r\n", mtime=T2010)
        self.charter("B.NRV", "RU.TESTING", b"older b\r\n", mtime=T2005)
        self.charter("RUTESTIN.NRV", "RU.TESTING", b"newer named\r\n", mtime=T2010)
        self.service("NEW")
        self.assertEqual(self.files(), ["Files.BBS", "RUTESTIN.NRV", "SUGENERA.NRV"])
        self.assertBytes(self.box.read("nrv/SUGENERA.NRV"), b"AREA:SU.GENERAL\r\nnewer a\r\n")
        self.assertBytes(self.box.read("nrv/RUTESTIN.NRV"), b"AREA:RU.TESTING\r\nnewer named\r\n")
        self.assertBytes(self.log(), HEAD + fixing("A.NRV", "SUGENERA.NRV")
                         + fixing("B.NRV", "RUTESTIN.NRV", ok=False) + CLOSING)
        self.assertBytes(self.box.read("nrv/Files.BBS"),
                         fbbs(("SUGENERA.NRV", "SU.GENERAL"), ("RUTESTIN.NRV", "RU.TESTING")))

    def test_other_option_word_is_no_option(self):
        self.charter("A.NRV", "SU.GENERAL", b"from a\r\n")
        self.charter("SUGENERA.NRV", "SU.GENERAL", b"named\r\n")
        self.service("KILL", "NOW")
        self.assertBytes(self.box.read("nrv/SUGENERA.NRV"), b"AREA:SU.GENERAL\r\nnamed\r\n")
        self.assertFalse(self.box.exists("nrv/A.NRV"))

    def test_collision_of_different_areas_erases_nothing(self):
        # SU.GENERAT and SU.GENERAL both give SUGENERA.NRV.
        for option in ((), ("KILL",), ("NEW",)):
            with self.subTest(option=option):
                for p in self.box.path("nrv").iterdir():
                    p.unlink()
                self.box.path("norvo.log").unlink(missing_ok=True)
                self.charter("A.NRV", "SU.GENERAT", b"generat\r\n", mtime=T2020)
                self.charter("SUGENERA.NRV", "SU.GENERAL", b"general\r\n", mtime=T2005)
                self.service(*option)
                self.assertEqual(self.files(), ["A.NRV", "Files.BBS", "SUGENERA.NRV"])
                self.assertBytes(self.box.read("nrv/A.NRV"), b"AREA:SU.GENERAT\r\ngenerat\r\n")
                self.assertBytes(self.box.read("nrv/SUGENERA.NRV"), b"AREA:SU.GENERAL\r\ngeneral\r\n")
                self.assertBytes(self.log(), HEAD + fixing("A.NRV", "SUGENERA.NRV", ok=False)
                                 + busy("SUGENERA.NRV", "SU.GENERAT", "SU.GENERAL") + CLOSING)
                self.assertBytes(self.box.read("nrv/Files.BBS"),
                                 fbbs(("A.NRV", "SU.GENERAT"), ("SUGENERA.NRV", "SU.GENERAL")))

    def test_failed_rename_keeps_the_charter(self):
        # A directory holds the new name: the file cannot take it.
        self.charter("A.NRV", "SU.GENERAL", b"only copy\r\n")
        self.box.path("nrv/SUGENERA.NRV").mkdir()
        self.service("KILL")
        self.assertBytes(self.box.read("nrv/A.NRV"), b"AREA:SU.GENERAL\r\nonly copy\r\n")
        self.assertTrue(self.box.path("nrv/SUGENERA.NRV").is_dir())
        self.assertBytes(self.log(), HEAD + fixing("A.NRV", "SUGENERA.NRV", ok=False) + CLOSING)
        self.assertBytes(self.box.read("nrv/Files.BBS"), fbbs(("A.NRV", "SU.GENERAL")))

    def test_sorted_lists_after_the_run(self):
        self.box.write("norvo.ctl", CTL + "SORT_FILES.BBS Yes\r\nSORT_FAQ_SERVER_LIST Yes\r\n")
        self.charter("ZZ.NRV", "RU.TEST")
        self.charter("AA.NRV", "SU.GENERAL")
        r = self.service()
        self.assertBytes(self.box.read("nrv/Files.BBS"),
                         fbbs(("RUTEST.NRV", "RU.TEST"), ("SUGENERA.NRV", "SU.GENERAL")))
        self.assertBytes(self.box.read("faq.lst"), faq(("", "RU.TEST"), ("", "SU.GENERAL"))[0])
        self.assertIn(cp("Сортировка файла ") + b"nrv/Files.BBS" + CRLF + b"..", r.console)


REIDENT_HEAD = STAMP + cp(" --- Режим REIDENT ---")


class Reident(ServiceCase):
    mode = "REIDENT"

    def mismatch(self, name):
        return cp(f" Идентификатор в файле {name} не соответствует конфигурации") + CRLF

    def test_cut_at_the_colon(self):
        self.charter("OLD.NRV", "SU.GENERAL", b"line two\r\n", ident="OLD: ")
        self.charter("GOOD.NRV", "RU.TEST", ident="area:")
        self.charter("NOCOLON.NRV", "", ident="SU.GENERAL")
        r = self.service()
        nocut = cp("Не удалось выделить идентификатор из SU.GENERAL") + CRLF
        log = (REIDENT_HEAD + cp(" Поиск по символу ") + b'":" ---' + CRLF
               + self.mismatch("NOCOLON.NRV") + nocut + self.mismatch("OLD.NRV"))
        self.assertBytes(self.log(), log + CLOSING)
        self.assertBytes(r.console, BANNER + COMPILING + CRLF + CRLF
                         + cp(" --- Режим REIDENT ---") + cp(" Поиск по символу ") + b'":" ---' + CRLF
                         + b"nrv/GOOD.NRV" + cp(" В норме") + CRLF
                         + self.mismatch("NOCOLON.NRV") + nocut + self.mismatch("OLD.NRV"))
        self.assertBytes(self.box.read("nrv/OLD.NRV"), b"AREA:SU.GENERAL\r\nline two\r\n")
        self.assertBytes(self.box.read("nrv/GOOD.NRV"), b"area:RU.TEST\r\ntext\r\n")
        self.assertBytes(self.box.read("nrv/NOCOLON.NRV"), b"SU.GENERAL\r\ntext\r\n")
        self.assertEqual(self.files(), ["GOOD.NRV", "NOCOLON.NRV", "OLD.NRV"])

    def test_search_text(self):
        self.charter("A.NRV", " SU.GENERAL ", ident="ECHO")
        self.service("ECHO")
        self.assertBytes(self.box.read("nrv/A.NRV"), b"AREA:SU.GENERAL\r\ntext\r\n")
        self.assertBytes(self.log(), REIDENT_HEAD + cp(" Поиск : ") + b'"ECHO" ---' + CRLF
                         + self.mismatch("A.NRV") + CLOSING)

    def test_search_text_in_lower_case_cuts_nothing(self):
        self.charter("A.NRV", " SU.GENERAL", ident="ECHO")
        self.service("echo")
        self.assertBytes(self.box.read("nrv/A.NRV"), b"ECHO SU.GENERAL\r\ntext\r\n")
        self.assertBytes(self.log(), REIDENT_HEAD + cp(" Поиск : ") + b'"echo" ---' + CRLF
                         + self.mismatch("A.NRV")
                         + cp("Не удалось выделить идентификатор из ECHO SU.GENERAL") + CRLF
                         + CLOSING)

    def test_quoted_search_text_of_several_words(self):
        self.charter("A.NRV", "SU.GENERAL", ident="OLD ID:")
        self.service('"OLD', 'ID:"')
        self.assertBytes(self.box.read("nrv/A.NRV"), b"AREA:SU.GENERAL\r\ntext\r\n")
        self.assertTrue(self.log().startswith(REIDENT_HEAD + cp(" Поиск : ") + b'"OLD ID:" ---' + CRLF))

    def test_long_lines_are_copied_whole(self):
        long_line = b"y" * 400
        self.charter("A.NRV", "SU.GENERAL " + "z" * 300, long_line + CRLF + b"end", ident="OLD:")
        self.service()
        self.assertBytes(self.box.read("nrv/A.NRV"),
                         b"AREA:SU.GENERAL " + b"z" * 300 + CRLF + long_line + CRLF + b"end\r\n")

    def test_leftover_temporary_file_is_kept(self):
        leftover = b"AREA:RU.LOST\r\nonly copy\r\n"
        self.box.write("nrv/Norvo.tmp", leftover)
        self.charter("A.NRV", "SU.GENERAL", ident="OLD:")
        self.service()
        self.assertBytes(self.box.read("nrv/Norvo.tmp"), leftover)
        self.assertBytes(self.box.read("nrv/A.NRV"), b"OLD:SU.GENERAL\r\ntext\r\n")
        self.assertBytes(self.log(), REIDENT_HEAD + cp(" Поиск по символу ") + b'":" ---' + CRLF
                         + self.mismatch("A.NRV")
                         + cp("Невоможно создать временный файл nrv/Norvo.tmp , пропущено") + CRLF
                         + CLOSING)


if __name__ == "__main__":
    main()
