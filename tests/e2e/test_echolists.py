"""Echo lists of the four layouts and their index files norvo.ecl / norvo.ecr."""
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import NorvoTestCase, cp, main  # noqa: E402

COMPILING = cp("Компиляция эхолиста(ов)")
CFG_COMPILING = cp("Компиляция файла конфигурации")

LISTS = {
    # LIST: comma fields; a comment, an entry without a tag, a last line
    # without a line end.
    "l1.lst": b"; our areas\r\n"
              b"A,SU.GENERAL,General talk,Mod One,2:5020/1,sugen.txt,x,y\r\n"
              b"B,,no tag here,,,,\r\n"
              b"C, RU.TEST ,Test,,,rutest.txt,",
    # INDEX: file name, then tag; a line with one word gives no tag.
    "l2.idx": b"idx.txt IDX.AREA\r\n;comment IDX.NOT\r\n\r\nlonely\r\n",
    # DESC: tag and description.
    "l3.dsc": b"DESC.AREA  Area with a description\r\n; DESC.NOT x\r\n",
    # FILES.BBS 21: the tag is the first word, the file name the second.
    "l4.bbs": b"BBS.AREA bbs.txt Some text\r\nNOFILE\r\n",
}

CTL = ("ECHO_LIST l1.lst\r\n"
       "ECHO_INDEX l2.idx\r\n"
       "ECHO_DESC l3.dsc\r\n"
       "ECHO_FILES.BBS l4.bbs 21\r\n")


def key(text):
    """The CRC-32 register (not inverted) of the key text."""
    return zlib.crc32(text.upper().encode("cp866")) ^ 0xFFFFFFFF


def rec(listno, text, pos):
    return struct.pack("<HIi", listno, key(text), pos)


def line_starts(data):
    """Where each line's reading begins: a CR (or NUL) ends a line, a LF is
    skipped, so after CR LF the next line begins at the LF."""
    starts, pos = [], 0
    while pos < len(data):
        starts.append(pos)
        while pos < len(data) and data[pos] not in (0, 13):
            pos += 1
        pos += 1
    return starts


class EchoListIndex(NorvoTestCase):
    def setUp(self):
        super().setUp()
        for name, data in LISTS.items():
            self.box.write(name, data)

    def expected(self):
        s1 = line_starts(LISTS["l1.lst"])
        s2 = line_starts(LISTS["l2.idx"])
        s3 = line_starts(LISTS["l3.dsc"])
        s4 = line_starts(LISTS["l4.bbs"])
        self.assertEqual(s1, [0, 12, 70, 90])
        ecl = (rec(1, "SU.GENERAL", s1[1]) + rec(1, "RU.TEST", s1[3]) + rec(2, "IDX.AREA", s2[0]) +
               rec(3, "DESC.AREA", s3[0]) + rec(4, "BBS.AREA", s4[0]) + rec(4, "NOFILE", s4[1]))
        ecr = (rec(1, "sugen.txt", s1[1]) + rec(1, "rutest.txt", s1[3]) + rec(2, "idx.txt", s2[0]) +
               rec(4, "bbs.txt", s4[0]))
        return ecl, ecr

    def run_stat(self):
        r = self.box.run("STAT")
        self.assertEqual(r.rc, 0, r)
        return r

    def test_lists_with_lf_line_ends(self):
        # Lists written on Linux: a LF alone ends a line, and each record
        # points at its line's first byte.
        lf = {name: data.replace(b"\r\n", b"\n") for name, data in LISTS.items()}
        for name, data in lf.items():
            self.box.write(name, data)
        self.box.write("norvo.ctl", CTL.replace("\r\n", "\n"))
        self.run_stat()
        s1 = [0] + [i + 1 for i, b in enumerate(lf["l1.lst"]) if b == 10]
        s4 = [0] + [i + 1 for i, b in enumerate(lf["l4.bbs"]) if b == 10]
        s2 = [0]
        self.assertEqual(s1, [0, 12, 69, 88])
        ecl = (rec(1, "SU.GENERAL", s1[1]) + rec(1, "RU.TEST", s1[3]) + rec(2, "IDX.AREA", s2[0]) +
               rec(3, "DESC.AREA", 0) + rec(4, "BBS.AREA", s4[0]) + rec(4, "NOFILE", s4[1]))
        ecr = (rec(1, "sugen.txt", s1[1]) + rec(1, "rutest.txt", s1[3]) + rec(2, "idx.txt", s2[0]) +
               rec(4, "bbs.txt", s4[0]))
        self.assertBytes(self.box.read("norvo.ecl"), ecl, "norvo.ecl")
        self.assertBytes(self.box.read("norvo.ecr"), ecr, "norvo.ecr")

    def test_index_bytes_and_rebuilds(self):
        self.box.write("norvo.ctl", CTL)
        ecl, ecr = self.expected()

        r = self.run_stat()
        self.assertIn(COMPILING + b"\r\n", r.console, r)
        self.assertBytes(self.box.read("norvo.ecl"), ecl, "norvo.ecl")
        self.assertBytes(self.box.read("norvo.ecr"), ecr, "norvo.ecr")

        # Unchanged lists: no rebuild; the record written back keeps the
        # compiled copy current.
        r = self.run_stat()
        self.assertNotIn(COMPILING, r.console, r)
        self.assertNotIn(CFG_COMPILING, r.console, r)
        self.assertBytes(self.box.read("norvo.ecl"), ecl)

        # A touched list: both files rebuilt for all lists, once.
        self.box.write("norvo.ecr", b"junk")
        self.box.touch_later("l3.dsc")
        r = self.run_stat()
        self.assertIn(COMPILING, r.console, r)
        self.assertNotIn(CFG_COMPILING, r.console, r)
        self.assertBytes(self.box.read("norvo.ecl"), ecl)
        self.assertBytes(self.box.read("norvo.ecr"), ecr)
        r = self.run_stat()
        self.assertNotIn(COMPILING, r.console, r)

        # A missing index file is rebuilt.
        os.remove(self.box.path("norvo.ecl"))
        r = self.run_stat()
        self.assertIn(COMPILING, r.console, r)
        self.assertBytes(self.box.read("norvo.ecl"), ecl)

    def test_unreadable_list_is_reported_with_its_code(self):
        self.box.write("norvo.ctl", "ECHO_LIST missing.lst\r\nECHO_INDEX l2.idx\r\n")
        report = (b"\r\n" + cp("Ошибка 1 в CFG файле: Не читается / Отсутствует Эхолист missing.lst Ошибка 2") +
                  b"\r\n" + cp("Строка пропущена") + b"\r\n")
        r = self.run_stat()
        self.assertIn(COMPILING + b"\r\n" + report, r.console, r)
        self.assertBytes(self.box.read("norvo.ecl"), rec(2, "IDX.AREA", 0))
        self.assertBytes(self.box.read("norvo.ecr"), rec(2, "idx.txt", 0))
        self.assertIn(report, self.box.read("norvo.log"))
        # Stale while it stays unreadable: rebuilt and reported in every run.
        r = self.run_stat()
        self.assertIn(COMPILING + b"\r\n" + report, r.console, r)

    def test_no_lists_gives_empty_index_once(self):
        self.box.write("norvo.ctl", "")
        r = self.run_stat()
        self.assertEqual(r.console.count(COMPILING), 1, r)
        self.assertBytes(self.box.read("norvo.ecl"), b"")
        self.assertBytes(self.box.read("norvo.ecr"), b"")
        r = self.run_stat()
        self.assertNotIn(COMPILING, r.console, r)

    def test_index_that_cannot_be_written_switches_lists_off(self):
        self.box.write("norvo.ctl", CTL)
        os.mkdir(self.box.path("norvo.ecl"))
        r = self.run_stat()
        self.assertNotIn(COMPILING, r.console, r)
        self.assertIn(cp("Ошибка при работе с эхолистом. Нет доступа. Эхолисты отключены") + b"\r\n", r.console, r)
        self.assertFalse(self.box.exists("norvo.ecr"))


if __name__ == "__main__":
    main()
