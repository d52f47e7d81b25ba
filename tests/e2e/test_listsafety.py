"""Files.BBS and the FAQ-server files when writes fail: nothing is lost.

Each run must end with every line that was there before still there and
whole. The full-disk cases run on a 64 KB file system (a size-limited tmpfs,
mounted when the test runs as root; skipped otherwise), filled so that the
disk runs out at a different step of the run each time.
"""
import ctypes
import ctypes.util
import os
import re
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import pktwriter as pw  # noqa: E402
from harness import NorvoTestCase, cp, main  # noqa: E402
from runbytes import CRLF  # noqa: E402

TEMPLATE = "@TEXT\r\n"
FAQ_LENGTH = 100


def ctl(base):
    return ("PATH_TO_BASE Pin\r\n"
            f"PATH_TO_*.NRV_FILES {base}/nrv\r\n"
            "TPL_FILE norvo.tpl\r\n"
            "UPDATE_FILES.BBS Yes\r\n"
            "SORT_FILES.BBS Yes\r\n"
            "FILES.BBS_HED_LINE 1\r\n"
            "UPDATE_FAQ_SERVER_CONFIG Yes\r\n"
            f"REAL_LIST_FILE {base}/areas.lst\r\n"
            "HEADER_OF_LIST lhead.txt\r\n"
            f"REAL_CONFIG_FILE {base}/faq.cfg\r\n"
            "HEADER_OF_CONFIG chead.txt\r\n"
            "SORT_FAQ_SERVER_LIST Yes\r\n"
            "CUT_FAQ_SERVER_LIST Yes\r\n"
            f"FAQ_LENGTH {FAQ_LENGTH}\r\n"
            "AREA_NAME_LENGTH 12\r\n"
            "SAMPLE_FOR_CONFIG_FILE {AREA} {FILE}\r\n")


def charter(area):
    return pw.message(pw.text(area, ["Rule one.", "Rule two."], msgid="2:5020/1 1"),
                      subject="Rules", date="05 Mar 26  08:00:00")


def lines_of(data):
    return data.split(CRLF)[:-1] if data.endswith(CRLF) else data.split(CRLF)


def joined(lines):
    return b"".join(l + CRLF for l in lines)


def sorted_file(data, head):
    """The bytes the sort writes: head lines kept, the rest in byte order
    without repeats, an empty line held as one blank."""
    ls = [l if l else b" " for l in lines_of(data)]
    return joined(ls[:head] + sorted(set(ls[head:])))


def pieces(data):
    ls = [l if l else b" " for l in lines_of(data)]
    return [joined(ls[i:i + FAQ_LENGTH]) for i in range(0, len(ls), FAQ_LENGTH)]


class ListCase(NorvoTestCase):
    base = "lists"

    def setUp(self):
        super().setUp()
        self.box.path("in").mkdir()
        self.box.path(self.base + "/nrv").mkdir(parents=True, exist_ok=True)
        self.box.write("norvo.tpl", TEMPLATE)
        self.box.write("lhead.txt", "; list\r\n")
        self.box.write("chead.txt", "; config\r\n")
        self.box.write("norvo.ctl", ctl(self.base))

    def pkt(self, *areas):
        self.box.write("in/A.PKT", pw.packet([charter(a) for a in areas]))

    def run_ok(self):
        r = self.box.run()
        self.assertEqual(r.rc, 0, r)
        return r

    def read(self, rel):
        return self.box.read(self.base + "/" + rel)


class Lines(ListCase):
    def test_an_unended_last_line_is_ended_first(self):
        self.box.write("lists/nrv/Files.BBS", b"HEAD\r\nOTHER.NRV     OTHER")
        self.box.write("lists/areas.lst", b"; list\r\nOTHER")
        self.box.write("lists/faq.cfg", b"; config\r\nOTHER        OTHER.NRV")
        self.pkt("RU.NEW")
        self.run_ok()
        self.assertBytes(self.read("nrv/Files.BBS"),
                         b"HEAD\r\nOTHER.NRV     OTHER\r\nRUNEW.NRV     RU.NEW\r\n")
        self.assertBytes(self.read("areas.lst"), b"; list\r\nOTHER\r\nRU.NEW      \r\n")
        self.assertBytes(self.read("areas.001"), b"; list\r\nOTHER\r\nRU.NEW      \r\n")
        self.assertBytes(self.read("faq.cfg"),
                         b"%LIST".ljust(13) + b"LISTS/AREAS.001\r\n"
                         + b"; config\r\nOTHER        OTHER.NRV\r\nRU.NEW       RUNEW.NRV    \r\n")

    def test_the_whole_tag_is_compared(self):
        self.box.write("lists/areas.lst", b"; list\r\nABCDEFGHI   \r\n")
        self.box.write("lists/faq.cfg", b"; config\r\nABCDEFGHI    ABCDEFGH.NRV \r\n")
        self.pkt("ABCDEFGH")
        self.run_ok()
        self.assertBytes(self.read("areas.lst"), b"; list\r\nABCDEFGH    \r\nABCDEFGHI   \r\n")
        self.assertRegex(self.read("faq.cfg"), rb"\r\nABCDEFGH     ABCDEFGH\.NRV +\r\n")

    def test_a_300_byte_line_goes_through_sort_and_cut_whole(self):
        longline = b"B.NRV         " + b"x" * 286
        self.assertEqual(len(longline), 300)
        self.box.write("lists/nrv/Files.BBS", b"HEAD\r\n" + longline + b"\r\nA.NRV         A\r\n")
        self.box.write("lists/areas.lst", b"; list\r\n" + longline + b"\r\n")
        self.box.write("lists/faq.cfg", b"; config\r\n")
        self.pkt("RU.NEW")
        self.run_ok()
        self.assertBytes(self.read("nrv/Files.BBS"),
                         b"HEAD\r\nA.NRV         A\r\n" + longline + b"\r\nRUNEW.NRV     RU.NEW\r\n")
        self.assertBytes(self.read("areas.lst"), b"; list\r\n" + longline + b"\r\nRU.NEW      \r\n")
        self.assertBytes(self.read("areas.001"), b"; list\r\n" + longline + b"\r\nRU.NEW      \r\n")


def _libc():
    name = ctypes.util.find_library("c")
    return ctypes.CDLL(name, use_errno=True) if name else None


class FullDisk(ListCase):
    """The lists on a 64 KB file system that fills up during the run."""
    base = "small"

    def setUp(self):
        if os.name != "posix" or os.geteuid() != 0:
            raise unittest.SkipTest("needs root to mount a small tmpfs")
        libc = _libc()
        if libc is None:
            raise unittest.SkipTest("no C library to mount with")
        super().setUp()
        self.mnt = self.box.path(self.base)
        self.mnt.mkdir(exist_ok=True)
        if libc.mount(b"tmpfs", str(self.mnt).encode(), b"tmpfs", 0, b"size=64k") != 0:
            raise unittest.SkipTest("tmpfs cannot be mounted here")
        self.addCleanup(libc.umount2, str(self.mnt).encode(), 2)
        self.box.path(self.base + "/nrv").mkdir()

    def fill(self, free_pages):
        """Fills the file system, then frees that many 4 KB pages."""
        filler = self.mnt / "filler"
        with open(filler, "wb", buffering=0) as f:
            try:
                while True:
                    f.write(b"\0" * 4096)
            except OSError:
                pass
        size = filler.stat().st_size
        os.truncate(filler, max(0, size - free_pages * 4096))

    @staticmethod
    def near_page_end(head, make, count):
        """A list of about `count` lines whose size ends 10 bytes short of a
        page, so that the next line needs a new page and its write fails
        part-way when there is none."""
        data = head + b"".join(make(i) + CRLF for i in range(count))
        pad = (-len(data) - 10) % 4096
        return head + make(0) + b"y" * pad + CRLF + b"".join(make(i) + CRLF for i in range(1, count))

    maxDiff = 2000

    def test_every_old_line_stays_whole_whatever_step_fails(self):
        files0 = self.near_page_end(b"HEAD\r\n", lambda i: b"N%05d.NRV     RU.AREA%d" % (i, i), 151)
        list0 = self.near_page_end(b"; list\r\n", lambda i: b"RU.AREA%-5d" % i, 194)
        conf0 = b"; config\r\n" + b"".join(b"RU.AREA%-5d  N%05d.NRV    \r\n" % (i, i) for i in range(194))
        files1 = files0 + b"RUNEW.NRV     RU.NEW\r\n"
        list1 = list0 + b"RU.NEW      \r\n"
        conf1 = conf0 + b"RU.NEW       RUNEW.NRV    \r\n"
        files_ok = {files0, files1, sorted_file(files1, 1)}
        list_ok = {list0, list1, sorted_file(list1, 1)}
        piece_ok = {}
        for state in list_ok:
            for k, p in enumerate(pieces(state), 1):
                piece_ok.setdefault(k, set()).add(p)
        self.pkt("RU.NEW")
        seen_failures = set()
        for free in range(0, 14):
            with self.subTest(free=free):
                for p in list(self.mnt.iterdir()):
                    if p.is_file():
                        p.unlink()
                for p in (self.mnt / "nrv").iterdir():
                    p.unlink()
                self.box.write(self.base + "/nrv/Files.BBS", files0)
                self.box.write(self.base + "/areas.lst", list0)
                self.box.write(self.base + "/faq.cfg", conf0)
                if self.box.exists("norvo.sta"):
                    self.box.path("norvo.sta").unlink()
                self.fill(free)
                r = self.run_ok()
                log = self.box.read("norvo.log")
                self.box.path("norvo.log").unlink()
                errors = [l for l in log.split(CRLF) if cp("шибк") in l]
                seen_failures.update(errors)
                self.assertTrue(self.read("nrv/Files.BBS") in files_ok, "Files.BBS damaged")
                self.assertTrue(self.read("areas.lst") in list_ok, "list damaged")
                conf = self.read("faq.cfg")
                listed = [l for l in lines_of(conf) if l.startswith(b"%LIST")]
                rest = joined(l for l in lines_of(conf) if not l.startswith(b"%LIST"))
                self.assertTrue(rest in (conf0, conf1), "configuration damaged")
                self.assertTrue(all(re.fullmatch(rb"%LIST {8}SMALL/AREAS\.00[1-3]", l) for l in listed), listed)
                for k in range(1, 5):
                    name = "areas.%03d" % k
                    if self.box.exists(self.base + "/" + name):
                        self.assertTrue(self.read(name) in piece_ok.get(k, set()), name + " damaged")
                leftovers = [p.name for p in self.mnt.rglob("*.tmp")]
                self.assertEqual(leftovers, [])
                if self.read("nrv/Files.BBS") == files0 or self.read("areas.lst") == list0:
                    self.assertTrue(errors, log)  # the failure is reported
                # With room again, the next run goes on: the area gets every line.
                (self.mnt / "filler").unlink()
                self.run_ok()
                self.box.path("norvo.log").unlink()
                self.assertIn(b"\r\nRUNEW.NRV     RU.NEW\r\n", b"\r\n" + self.read("nrv/Files.BBS"))
                self.assertIn(b"\r\nRU.NEW      \r\n", self.read("areas.lst"))
                self.assertIn(b"\r\nRU.NEW       RUNEW.NRV    \r\n", self.read("faq.cfg"))
        # The free room took the failure through the steps of the run: the
        # charter, the appends, the sorts and the cut.
        self.assertGreaterEqual(len(seen_failures), 3, seen_failures)


if __name__ == "__main__":
    main()
