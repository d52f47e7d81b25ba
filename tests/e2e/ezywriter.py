"""Writer and reader of Ezycom message areas, used by the tests and the
benchmark.

An area n of a base lives in the subdirectory "AREA" + ((n - 1) // 100 + 1)
as a header file "MSGHnnn.BBS" (186-byte records; record r is message
r + 1) and a text file "MSGTnnn.BBS" (each text TxtLen bytes from TxtStart,
ending with CR and a NUL). This writer uses the upper-case names.

Header layout (little-endian, packed; a text field is a length byte followed
by its capacity):
    0 ReplyTo            2 SeeAlso            4 TxtStart (32)
    8 TxtLen (32)       12 Dest zone, net, node, point
   20 Orig zone, net, node, point             28 Cost
   30 MsgAttr (8)       31 NetAttr (8)       32 ExtAttr (8)
   33 PostDate (packed DOS date-time, 32)    37 RecvDate (32)
   41 WhoTo 1+35        77 WhoFrom 1+35     113 Subject 1+72

MsgAttr bits: 0x01 deleted, 0x08 private, 0x10 received, 0x20 echomail to
export, 0x40 local.
"""
import os
import struct

from writerfields import as_bytes as _b, pstr

HDR_SIZE = 186
ATTR_DELETED = 0x01
ATTR_RECEIVED = 0x10


def dos_time(y, mo, d, h, mi, s):
    return ((y - 1980) << 25) | (mo << 21) | (d << 16) | (h << 11) | (mi << 5) | (s // 2)


def message(text, fromname="Sender", toname="All", subject="Subject",
            posted=(2001, 3, 15, 14, 5, 30), attr=0, netattr=0,
            orig=(2, 5020, 1, 0), dest=(2, 5020, 2, 0)):
    """One message; `text` is bytes with CR line ends; CR and NUL are added
    at its end as a writer of the format stores it."""
    text = _b(text)
    if not text.endswith(b"\r"):
        text += b"\r"
    return dict(text=text + b"\0", fromname=fromname, toname=toname, subject=subject,
                posted=dos_time(*posted), attr=attr, netattr=netattr, orig=orig, dest=dest)


def area_dir(base, area):
    return os.path.join(base, "AREA%d" % ((area - 1) // 100 + 1))


def names(base, area):
    d = area_dir(base, area)
    return os.path.join(d, "MSGH%03d.BBS" % area), os.path.join(d, "MSGT%03d.BBS" % area)


def build(messages, text_start=0):
    hdr, txt = bytearray(), bytearray()
    for m in messages:
        h = struct.pack("<HHii4H4HHBBBII", 0, 0, text_start + len(txt), len(m["text"]), *m["dest"],
                        *m["orig"], 0, m["attr"], m["netattr"], 0, m["posted"], m["posted"])
        h += pstr(m["toname"], 35) + pstr(m["fromname"], 35) + pstr(m["subject"], 72)
        assert len(h) == HDR_SIZE
        hdr += h
        txt += m["text"]
    return bytes(hdr), bytes(txt)


def write_area(base, area, messages):
    os.makedirs(area_dir(base, area), exist_ok=True)
    hdr, txt = build(messages)
    hname, tname = names(base, area)
    with open(hname, "wb") as f:
        f.write(hdr)
    with open(tname, "wb") as f:
        f.write(txt)


def read_attrs(base, area):
    """MsgAttr of every header record."""
    with open(names(base, area)[0], "rb") as f:
        hdr = f.read()
    return [hdr[k * HDR_SIZE + 30] for k in range(len(hdr) // HDR_SIZE)]
