"""TESTTPL mode: the template report on standard output, byte for byte."""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from harness import NorvoTestCase, cp, main  # noqa: E402

NO_PAREN = cp(' отсутствует необходимый символ "("')
UNKNOWN = cp(" неизвестная команда")
TOO_MANY_ENDS = cp("Операторов @END больше чем @IF") + b"\r\n"
MISSING_END = cp("Отсутствует оператор @END") + b"\r\n"


def balance(n):
    return cp("Внимание: В строке ") + str(n).encode() + cp(" количество открывающих и закрывающих скобок не совпадает") + b"\r\n"


def lines(*items):
    return b"".join(i + b"\r\n" for i in items)


class TestTpl(NorvoTestCase):
    def check(self, template, expected, ctl=b""):
        self.box.write("norvo.ctl", ctl)
        self.box.write("norvo.tpl", template)
        r = self.box.run("TESTTPL")
        self.assertEqual(r.rc, 0, r)
        self.assertBytes(r.out, expected)
        # No run summary and no charter.
        self.assertNotIn(cp("Добавлено"), r.console)
        self.assertFalse(self.box.exists("Files.BBS"))
        return r

    def test_report_of_a_template_with_mistakes(self):
        template = lines(
            b"; header comment @FOO (",
            b"Charter of @AREATAG from @FROMNAME",
            b"",
            b"x @FOO y",
            b"@UPPER x",
            b"@IF (TRUE)",
            b"@PADR(@FROMNAME,.,10",
            b"@TEXT",
            b"@END",
            b"mail @ home",
        )
        expected = (
            lines(b"Charter of @AREATAG from @FROMNAME", b"")
            + lines(b"x @FOO y", b"  ^ (4,3)" + UNKNOWN)
            + lines(b"@UPPER x", b"      ^ (5,6)" + NO_PAREN)
            + lines(b"@IF (TRUE)", b"   ^ (6,3)" + NO_PAREN)
            + lines(b"@PADR(@FROMNAME,.,10") + balance(7)
            + lines(b"@TEXT", b"@END", b"mail @ home", b"     ^ (10,6)" + UNKNOWN)
        )
        self.check(template, expected)

    def test_two_ifs_and_one_end(self):
        template = lines(b"@IF(@ELISTINF)", b"a", b"@IF(@ISNEW)", b"b", b"@END", b"last")
        self.check(template, lines(b"@IF(@ELISTINF)", b"a", b"@IF(@ISNEW)", b"b", b"@END", b"last") + MISSING_END)

    def test_more_ends_than_ifs(self):
        template = lines(b"@END", b"text", b"@end again", b"@IF(TRUE)", b"@END")
        expected = (lines(b"@END") + TOO_MANY_ENDS + lines(b"text", b"@end again") + TOO_MANY_ENDS
                    + lines(b"@IF(TRUE)", b"@END") + TOO_MANY_ENDS)
        self.check(template, expected)

    def test_comment_lines_count_and_words_inside_longer_ones(self):
        # ";@IF x" raises the depth; "@ENDIF" closes it; "@IFX" opens again.
        template = lines(b";@IF x", b"@ENDIF", b"@IFX(y)", b"@IF(a) @END")
        expected = lines(b"@ENDIF", b"@IFX(y)", b"   ^ (3,3)" + NO_PAREN, b"@IF(a) @END") + MISSING_END
        self.check(template, expected)

    def test_empty_template_gives_an_empty_report(self):
        self.check(b"", b"")

    def test_template_named_in_the_control_file(self):
        self.box.write("my.tpl", lines(b"@FOO"))
        self.box.write("norvo.ctl", b"TPL_FILE my.tpl\r\n")
        r = self.box.run("testtpl")
        self.assertEqual(r.rc, 0, r)
        self.assertBytes(r.out, lines(b"@FOO", b"^ (1,1)" + UNKNOWN))

    def test_missing_template_ends_with_code_0_and_the_io_code(self):
        self.box.write("norvo.ctl", b"TPL_FILE none.tpl\r\nLOGGING 2\r\n")
        r = self.box.run("TESTTPL")
        self.assertEqual(r.rc, 0, r)
        self.assertBytes(r.out, b"")
        self.assertTrue(r.console.endswith(cp("Нет доступа к темплейту! ") + b"\r\n2\r\n"), r)
        self.assertNotIn(b"Memory leak", r.console)
        log = self.box.read("norvo.log")
        self.assertTrue(log.endswith(cp("Нет доступа к темплейту! ") + b"\r\n"), log)
        self.assertNotIn(cp("Версия"), log)


if __name__ == "__main__":
    main()
