"""Bytes that every run of the program shows: the banner, the compile lines
of a first run, the log stamps at the fixed test clock, the summary rows,
the memory line, and statistics records."""
import re
import struct

from harness import cp

CRLF = b"\r\n"
BANNER = (b"Norvo Server, Win32\r\n\r\nVersion 3.34, it was compiled at: "
          b"24/9/2000 20:04:54\r\n\r\n")
# The first run compiles the control file and builds the (empty) echo-list index.
COMPILING = cp("Компиляция файла конфигурации") + CRLF + cp("Компиляция эхолиста(ов)") + CRLF
STAMP = b" --- 05 Mar 2026  9:07:04"
CLOSING = STAMP + cp(" --- Norvo Версия 3.34 WIN32 --- ") + CRLF
# The fixed clock 2026-03-05 09:07:04 as a packed DOS date-time.
NOW = (46 << 25) | (3 << 21) | (5 << 16) | (9 << 11) | (7 << 5) | 2
OLD = (20 << 25) | (1 << 21) | (2 << 16)  # 2000-01-02 00:00:00
# The memory line that ends every run.
MEMORY_LINE = re.compile(rb"\r\nMemory leak: 0\r\n\Z")  # a clean run keeps nothing


def row(label, n):
    """One row of the run summary."""
    return cp(label).ljust(34, b" ") + b"; " + str(n).encode() + CRLF


def summary(*rows):
    return (cp("Программа NORVO закончила работу и в результате было получено:") + CRLF + CRLF
            + b"".join(rows))


def nothing_found():
    return cp("Программа NORVO закончила работу, не найдено писем для обработки") + CRLF + CRLF


def sta(tag, first=NOW, last=NOW, addr=(0, 0, 0, 0), flags=0):
    """One 62-byte record of norvo.sta."""
    t = tag.encode("cp866")[:39]
    return t + b"\0" * (40 - len(t)) + struct.pack("<III4HH", first, last, 0, *addr, flags)


def run_ok(case, *args):
    """Runs the program of case.box with the arguments; checks exit code 0 and
    the memory line, and leaves the console without the memory line."""
    r = case.box.run(*args)
    case.assertEqual(r.rc, 0, r)
    m = MEMORY_LINE.search(r.err)
    case.assertIsNotNone(m, r)
    r.err = r.err[:m.start()]
    return r
