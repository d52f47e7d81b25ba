"""Writer of FidoNet type-2 packets (the 58-byte header of the 2+ layout and
packed messages), used by the tests, the demo and the benchmark.

Layout (little-endian):
  header: 0 orig node, 2 dest node, 4 year, 6 month, 8 day, 10 hour,
          12 minute, 14 second, 16 baud, 18 packet type (2), 20 orig net,
          22 dest net, 24 product code, 25 serial, 26 password (8),
          34 orig zone, 36 dest zone, 38 aux net, 40 capability copy,
          42 product code high, 43 revision, 44 capability word,
          46 orig zone, 48 dest zone, 50 orig point, 52 dest point,
          54 product data (4)
  message: 0 type (2), 2 orig node, 4 dest node, 6 orig net, 8 dest net,
          10 attribute, 12 cost, then NUL-terminated date and time,
          addressee, sender, subject and text.
"""
import struct

from writerfields import as_bytes as _b

SOH = b"\x01"


def header(orig=(1, 234, 100, 0), dest=(1, 234, 200, 0), ptype=2, password=b"",
           when=(2000, 1, 1, 12, 0, 0)):
    """The 58-byte packet header; addresses are (zone, net, node, point)."""
    oz, onet, onode, opoint = orig
    dz, dnet, dnode, dpoint = dest
    y, mo, d, h, mi, s = when
    out = struct.pack("<12H", onode, dnode, y, mo - 1, d, h, mi, s, 0, ptype, onet, dnet)
    out += struct.pack("<BB", 0xFE, 0) + _b(password).ljust(8, b"\0")[:8]
    out += struct.pack("<HHHHBBH", oz, dz, 0, 0x0100, 0, 0, 0x0001)
    out += struct.pack("<HHHH", oz, dz, opoint, dpoint) + b"\0\0\0\0"
    assert len(out) == 58
    return out


def text(area, lines, msgid=None, pid=None, kludges=(), seenby=None, path=None,
         tear="--- pktwriter", origin=None, final_cr=True):
    """A message text: the area line (omitted when area is None), kludge
    lines, the body lines, tear and origin lines, SEEN-BY and PATH. Lines end
    with CR; with final_cr False the last line is followed by nothing (the
    NUL comes straight after it)."""
    out = []
    if area is not None:
        out.append(b"AREA:" + _b(area))
    if msgid is not None:
        out.append(SOH + b"MSGID: " + _b(msgid))
    if pid is not None:
        out.append(SOH + b"PID: " + _b(pid))
    for k in kludges:
        out.append(SOH + _b(k))
    out.extend(_b(l) for l in lines)
    if tear is not None:
        out.append(_b(tear))
    if origin is not None:
        out.append(b" * Origin: " + _b(origin))
    if seenby is not None:
        out.append(b"SEEN-BY: " + _b(seenby))
    if path is not None:
        out.append(SOH + b"PATH: " + _b(path))
    data = b"\r".join(out)
    if final_cr and out:
        data += b"\r"
    return data


def message(body, fromname="Sender", toname="All", subject="Rules",
            date="01 Jan 00  12:30:45", mtype=2, orig=(100, 234), dest=(200, 234),
            attr=0, cost=0):
    """One packed message; body is the raw text (bytes or str) without its NUL."""
    onode, onet = orig
    dnode, dnet = dest
    out = struct.pack("<7H", mtype, onode, dnode, onet, dnet, attr, cost)
    for s in (date, toname, fromname, subject):
        out += _b(s) + b"\0"
    return out + _b(body) + b"\0"


def packet(messages, terminator=True, **hdr):
    """A whole packet: header, the messages and the two-byte end mark."""
    return header(**hdr) + b"".join(messages) + (b"\0\0" if terminator else b"")
