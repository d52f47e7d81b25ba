"""Writer and reader of Hudson message bases (five files in one directory,
shared by boards 1..200), used by the tests and the benchmark.

Files and records (little-endian, packed; a text field is a length byte
followed by its capacity):
  MSGINFO.BBS   406 bytes: LowMsg, HighMsg, TotalMsgs, then the active count
                of boards 1..200 (board b at offset 4 + 2b)
  MSGIDX.BBS    3 bytes per message: MsgNum (0xFFFF: deleted), Board
  MSGTOIDX.BBS  36 bytes per message: the addressee, or "* Received *" /
                "* Deleted *"
  MSGHDR.BBS    187 bytes per message:
                  0 MsgNum           2 PrevReply        4 NextReply
                  6 TimesRead        8 StartBlock      10 NumBlocks
                 12 DestNet         14 DestNode        16 OrigNet
                 18 OrigNode        20 DestZone (8)    21 OrigZone (8)
                 22 Cost            24 MsgAttr (8)     25 NetAttr (8)
                 26 Board (8)       27 PostTime 1+5    33 PostDate 1+8
                 42 WhoTo 1+35      78 WhoFrom 1+35   114 Subject 1+72
  MSGTXT.BBS    256 bytes per block: a length byte and 255 bytes of text

Record k of MSGHDR.BBS, MSGIDX.BBS and MSGTOIDX.BBS is the same message.
MsgAttr bits: 0x01 deleted, 0x08 private, 0x10 received, 0x40 local.

Names: other programs on Linux write lower-case names ("msghdr.bbs");
write_base() writes those unless told otherwise.
"""
import os
import struct

from writerfields import as_bytes as _b, pstr

INFO_SIZE = 406
IDX_SIZE = 3
TOIDX_SIZE = 36
HDR_SIZE = 187
TXT_SIZE = 256

ATTR_DELETED = 0x01
ATTR_PRIVATE = 0x08
ATTR_RECEIVED = 0x10
ATTR_LOCAL = 0x40

FILES = ("MSGINFO.BBS", "MSGIDX.BBS", "MSGTOIDX.BBS", "MSGHDR.BBS", "MSGTXT.BBS")


def message(text, board=1, fromname="Sender", toname="All", subject="Subject",
            date="03-15-01", time="14:05", attr=0, netattr=0, orig=(2, 5020, 1), dest=(2, 5020, 2),
            num=None, index_deleted=False):
    """One message of a base; `text` is bytes with CR line ends."""
    return dict(text=_b(text), board=board, fromname=fromname, toname=toname, subject=subject,
                date=date, time=time, attr=attr, netattr=netattr, orig=orig, dest=dest, num=num,
                index_deleted=index_deleted)


def build(messages, low=1):
    """The bytes of the five files, by upper-case name."""
    idx, toidx, hdr, txt = bytearray(), bytearray(), bytearray(), bytearray()
    high = total = 0
    active = [0] * 201
    for m in messages:
        num = m["num"] if m["num"] is not None else high + 1
        high = max(high, num)
        text = m["text"]
        blocks = [text[p:p + 255] for p in range(0, len(text), 255)] or [b""]
        start = len(txt) // TXT_SIZE
        for b in blocks:
            txt += pstr(b, 255)
        h = struct.pack("<HHHHHHHHHHBBHBBB", num, 0, 0, 0, start, len(blocks),
                        m["dest"][1], m["dest"][2], m["orig"][1], m["orig"][2],
                        m["dest"][0], m["orig"][0], 0, m["attr"], m["netattr"], m["board"])
        h += pstr(m["time"], 5) + pstr(m["date"], 8) + pstr(m["toname"], 35)
        h += pstr(m["fromname"], 35) + pstr(m["subject"], 72)
        assert len(h) == HDR_SIZE
        hdr += h
        deleted = m["attr"] & ATTR_DELETED
        idx += struct.pack("<HB", 0xFFFF if (deleted or m["index_deleted"]) else num, m["board"])
        mark = "* Deleted *" if deleted else "* Received *" if m["attr"] & ATTR_RECEIVED else m["toname"]
        toidx += pstr(mark, 35)
        if not deleted:
            total += 1
            active[m["board"]] += 1
    info = struct.pack("<HHH", low, high, total) + struct.pack("<200H", *active[1:])
    assert len(info) == INFO_SIZE
    return {"MSGINFO.BBS": bytes(info), "MSGIDX.BBS": bytes(idx), "MSGTOIDX.BBS": bytes(toidx),
            "MSGHDR.BBS": bytes(hdr), "MSGTXT.BBS": bytes(txt)}


def write_base(directory, messages, case="lower", low=1):
    os.makedirs(directory, exist_ok=True)
    for name, data in build(messages, low).items():
        with open(os.path.join(directory, name.lower() if case == "lower" else name), "wb") as f:
            f.write(data)


def _find(directory, name):
    for entry in os.listdir(directory):
        if entry.upper() == name:
            return os.path.join(directory, entry)
    return None


def read_file(directory, name):
    p = _find(directory, name)
    with open(p, "rb") as f:
        return f.read()


def read_info(directory):
    b = read_file(directory, "MSGINFO.BBS")
    low, high, total = struct.unpack_from("<HHH", b, 0)
    return dict(low=low, high=high, total=total, active=list(struct.unpack_from("<200H", b, 6)))


def read_headers(directory):
    """(MsgNum, Board, MsgAttr, index number, addressee entry) per record."""
    hdr = read_file(directory, "MSGHDR.BBS")
    idx = read_file(directory, "MSGIDX.BBS")
    to = read_file(directory, "MSGTOIDX.BBS")
    out = []
    for k in range(len(hdr) // HDR_SIZE):
        h = hdr[k * HDR_SIZE:(k + 1) * HDR_SIZE]
        inum, _ = struct.unpack_from("<HB", idx, k * IDX_SIZE)
        t = to[k * TOIDX_SIZE:(k + 1) * TOIDX_SIZE]
        out.append(dict(num=struct.unpack_from("<H", h, 0)[0], board=h[26], attr=h[24],
                        index=inum, to=t[1:1 + t[0]]))
    return out
