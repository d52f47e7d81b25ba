"""Writer of Fido *.MSG message areas (one file per message, named by its
number), used by the tests and the benchmark.

A message file is a 190-byte header followed by the text, which ends at the
first NUL (or at the end of the file when there is none). Lines end with CR;
a line whose first byte is 1 is a kludge line (INTL, FMPT, TOPT give zones
and points; the header keeps only nets and nodes).

Header layout (little-endian, text fields NUL-terminated):
    0 sender (36)          36 addressee (36)      72 subject (72)
  144 date and time (20)  164 times read         166 destination node
  168 origin node         170 cost               172 origin net
  174 destination net     176 date written (packed DOS date-time, 32 bits)
  180 date arrived (32)   184 reply to           186 attributes
  188 next reply          190 text

Attribute bits: 0x0001 private, 0x0002 crash, 0x0004 received, 0x0008 sent,
0x0010 file attached, 0x0080 kill when sent, 0x0100 local, 0x0800 file
request, 0x1000 receipt requested, 0x2000 return receipt, 0x4000 audit
requested.

Names: other programs on Linux write lower-case names ("12.msg"), some
upper-case ones ("12.MSG"); write_area() writes either.
"""
import os
import struct

from pktwriter import SOH, text  # noqa: F401  (re-exported: message texts)
from writerfields import as_bytes as _b, MONTHS as _MONTHS

HEADER_SIZE = 190

ATTR_PRIVATE = 0x0001
ATTR_CRASH = 0x0002
ATTR_RECEIVED = 0x0004
ATTR_SENT = 0x0008
ATTR_FILE_ATTACHED = 0x0010
ATTR_KILL_SENT = 0x0080
ATTR_LOCAL = 0x0100
ATTR_FILE_REQUEST = 0x0800
ATTR_RECEIPT_REQUESTED = 0x1000
ATTR_RETURN_RECEIPT = 0x2000
ATTR_AUDIT_REQUESTED = 0x4000


def _field(value, width):
    """A NUL-terminated text in a fixed field; longer values are cut so that
    the NUL always fits. Bytes given as `bytes` of exactly `width` are taken
    as they stand (for fields with bytes after the NUL)."""
    raw = _b(value)
    if len(raw) == width and isinstance(value, (bytes, bytearray)):
        return bytes(raw)
    raw = raw[: width - 1]
    return raw + b"\0" * (width - len(raw))


def date_text(year, month, day, hour, minute, second=0):
    """The usual date field: "DD Mon YY  HH:MM:SS" (two blanks)."""
    return "%02d %s %02d  %02d:%02d:%02d" % (day, _MONTHS[month - 1], year % 100, hour, minute, second)


def dos_date(year, month, day, hour=0, minute=0, second=0):
    """A packed DOS date-time: date in the high 16 bits."""
    d = ((year - 1980) << 9) | (month << 5) | day
    t = (hour << 11) | (minute << 5) | (second // 2)
    return (d << 16) | t


def header(fromname="Sender", toname="All", subject="Rules", date="01 Jan 00  12:30:45",
           orig=(234, 100), dest=(234, 200), attr=0, cost=0, reply_to=0, next_reply=0,
           times_read=0, date_written=0, date_arrived=0):
    """The 190-byte header; orig and dest are (net, node)."""
    onet, onode = orig
    dnet, dnode = dest
    out = _field(fromname, 36) + _field(toname, 36) + _field(subject, 72) + _field(date, 20)
    out += struct.pack("<6H", times_read, dnode, onode, cost, onet, dnet)
    out += struct.pack("<II", date_written, date_arrived)
    out += struct.pack("<3H", reply_to, attr, next_reply)
    assert len(out) == HEADER_SIZE
    return out


def message(body=b"", nul=True, tail=b"", **fields):
    """One message file: header, text, and a NUL unless nul is False; `tail`
    follows the NUL (bytes that are never part of the text)."""
    return header(**fields) + _b(body) + (b"\0" if nul else b"") + _b(tail)


def netmail_kludges(orig, dest):
    """INTL/FMPT/TOPT lines (bytes, each ending with CR) for full addresses
    (zone, net, node, point)."""
    oz, onet, onode, opoint = orig
    dz, dnet, dnode, dpoint = dest
    out = SOH + b"INTL %d:%d/%d %d:%d/%d\r" % (dz, dnet, dnode, oz, onet, onode)
    if opoint:
        out += SOH + b"FMPT %d\r" % opoint
    if dpoint:
        out += SOH + b"TOPT %d\r" % dpoint
    return out


def file_name(number, case="lower"):
    """"12.msg", "12.MSG" or "12.Msg"; number may also be a string ("007")."""
    ext = {"lower": ".msg", "upper": ".MSG", "mixed": ".Msg"}[case]
    return "%s%s" % (number, ext)


def write_msg(directory, number, data, case="lower"):
    """Writes one message file; returns its path."""
    os.makedirs(directory, exist_ok=True)
    path = os.path.join(directory, file_name(number, case))
    with open(path, "wb") as f:
        f.write(data)
    return path


def write_area(directory, messages, case="lower"):
    """Writes {number: file bytes} into the directory (created when missing)
    and returns the paths in the order given."""
    return [write_msg(directory, n, data, case) for n, data in messages.items()]


def read_header(data):
    """Decodes a header (for checks of what the program wrote): a dict."""
    def z(b):
        return b.split(b"\0", 1)[0]
    times_read, dnode, onode, cost, onet, dnet = struct.unpack_from("<6H", data, 164)
    written, arrived = struct.unpack_from("<II", data, 176)
    reply_to, attr, next_reply = struct.unpack_from("<3H", data, 184)
    return {
        "from": z(data[0:36]), "to": z(data[36:72]), "subject": z(data[72:144]),
        "date": z(data[144:164]), "times_read": times_read, "dest": (dnet, dnode),
        "orig": (onet, onode), "cost": cost, "date_written": written,
        "date_arrived": arrived, "reply_to": reply_to, "attr": attr, "next_reply": next_reply,
    }
