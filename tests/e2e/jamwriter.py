"""Writer and reader of JAM message bases, used by the tests and the benchmark.

A base is four files sharing one name: <base>.jhr, <base>.jdt, <base>.jdx and
<base>.jlr (other programs on Linux write the names in lower case;
write_base() does too). All numbers are little-endian, records packed.

<base>.jhr: a 1024-byte base header, then message headers, each followed by
its subfields.
  base header: 0 Signature "JAM\\0", 4 DateCreated, 8 ModCounter,
               12 ActiveMsgs, 16 PasswordCRC, 20 BaseMsgNum, 24 reserved (1000)
  message header (76 bytes): 0 Signature "JAM\\0", 4 Revision (16),
      6 reserved (16), 8 SubfieldLen, 12 TimesRead, 16 MsgIdCRC, 20 ReplyCRC,
      24 ReplyTo, 28 Reply1st, 32 ReplyNext, 36 DateWritten, 40 DateReceived,
      44 DateProcessed (seconds since 1970), 48 MsgNum, 52 Attribute,
      56 Attribute2, 60 TxtOffset, 64 TxtLen, 68 PasswordCRC, 72 Cost
  subfield: 0 LoID (16), 2 HiID (16), 4 DatLen (32), then DatLen bytes
      (0 origin address, 1 destination, 2 sender, 3 addressee, 4 MSGID,
      5 REPLY, 6 subject, 7 PID, 8 Via, 9 attached file, 11 requested file,
      2000 other kludge, 2001 SEEN-BY, 2002 PATH, 2003 FLAGS)
<base>.jdt: the texts, one after another (lines end with CR).
<base>.jdx: 8 bytes a message: ToCRC (the name CRC of the addressee), then
  HdrOffset; record k is message BaseMsgNum + k; -1/-1 once deleted.
<base>.jlr: 16-byte last-read records (UserCRC, UserID, LastReadMsg,
  HighReadMsg).

The name CRC is the CRC-32 register over the name with A-Z lower-cased,
not inverted at the end.
"""
import calendar
import os
import struct

from writerfields import as_bytes as _b

BASE_SIZE = 1024
HDR_SIZE = 76

ATTR_LOCAL = 0x00000001
ATTR_PRIVATE = 0x00000004
ATTR_RECEIVED = 0x00000008
ATTR_TYPEECHO = 0x01000000
ATTR_DELETED = 0x80000000

SUB_OADDRESS, SUB_DADDRESS, SUB_SENDER, SUB_RECEIVER = 0, 1, 2, 3
SUB_MSGID, SUB_REPLY, SUB_SUBJECT, SUB_PID, SUB_TRACE = 4, 5, 6, 7, 8
SUB_KLUDGE, SUB_SEENBY, SUB_PATH, SUB_FLAGS = 2000, 2001, 2002, 2003


def name_crc(name):
    crc = 0xFFFFFFFF
    for c in _b(name):
        if 65 <= c <= 90:
            c += 32
        crc ^= c
        for _ in range(8):
            crc = (crc >> 1) ^ (0xEDB88320 if crc & 1 else 0)
    return crc


def seconds(year, month, day, hour=0, minute=0, sec=0):
    """DateWritten: the date and time counted as seconds since 1970."""
    return calendar.timegm((year, month, day, hour, minute, sec, 0, 0, 0))


def message(text, sender="Area Keeper", to="All", subj="Rules", attr=ATTR_TYPEECHO, kludges=(),
            when=(2026, 3, 5, 9, 7, 4), orig="2:5020/1", dest=None, subfields=None):
    """One message. kludges: (LoID, data) pairs stored before the names;
    subfields replaces the whole list when given."""
    if subfields is None:
        subfields = list(kludges)
        if to:
            subfields.append((SUB_RECEIVER, to))
        if sender:
            subfields.append((SUB_SENDER, sender))
        if subj:
            subfields.append((SUB_SUBJECT, subj))
        if dest:
            subfields.append((SUB_DADDRESS, dest))
        if orig:
            subfields.append((SUB_OADDRESS, orig))
    return dict(text=_b(text), to=to, attr=attr, when=when,
                subfields=[(lo, _b(d)) for lo, d in subfields])


def build(msgs, base_num=1, deleted=()):
    """The bytes of the .jhr, .jdt and .jdx of a base holding the messages;
    the (1-based) positions in `deleted` are stored as deleted messages."""
    jhr, jdt, jdx = [], [], []
    hpos, tpos = BASE_SIZE, 0
    active = 0
    for k, m in enumerate(msgs):
        subs = b"".join(struct.pack("<HHI", lo, 0, len(d)) + d for lo, d in m["subfields"])
        gone = (k + 1) in deleted
        attr = m["attr"] | (ATTR_DELETED if gone else 0)
        hdr = (b"JAM\0" + struct.pack("<HHiIIIiiiiiiiIIiiII", 1, 0, len(subs), 0, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0, 0,
                                      seconds(*m["when"]), 0, seconds(*m["when"]), base_num + k, attr, 0, tpos,
                                      len(m["text"]), 0xFFFFFFFF, 0))
        jhr.append(hdr + subs)
        jdt.append(m["text"])
        jdx.append(struct.pack("<II", 0xFFFFFFFF, 0xFFFFFFFF) if gone else
                   struct.pack("<Ii", name_crc(m["to"]), hpos))
        active += 0 if gone else 1
        hpos += len(hdr) + len(subs)
        tpos += len(m["text"])
    head = b"JAM\0" + struct.pack("<iiiIi", seconds(2026, 1, 1), 0, active, 0xFFFFFFFF, base_num) + b"\0" * 1000
    return head + b"".join(jhr), b"".join(jdt), b"".join(jdx)


def write_base(directory, msgs, name="base", **kw):
    """Writes <name>.jhr, .jdt, .jdx and an empty .jlr into the directory;
    returns the base path (directory + name, without extension)."""
    files = build(msgs, **kw)
    for ext, data in zip((".jhr", ".jdt", ".jdx"), files):
        with open(os.path.join(str(directory), name + ext), "wb") as f:
            f.write(data)
    open(os.path.join(str(directory), name + ".jlr"), "wb").close()
    return os.path.join(str(directory), name)


def _find(directory, name, ext):
    for e in (ext, ext.upper()):
        p = os.path.join(str(directory), name + e)
        if os.path.exists(p):
            with open(p, "rb") as f:
                return f.read()
    raise FileNotFoundError(name + ext)


def read_base(directory, name="base"):
    """The base as stored: (header fields, [(number, index record, header
    fields or None, subfields, text)]), found under either case of the names."""
    jhr, jdt, jdx = (_find(directory, name, e) for e in (".jhr", ".jdt", ".jdx"))
    keys = ("DateCreated", "ModCounter", "ActiveMsgs", "PasswordCRC", "BaseMsgNum")
    base = dict(zip(keys, struct.unpack_from("<iiiIi", jhr, 4)))
    msgs = []
    for k in range(len(jdx) // 8):
        crc, ofs = struct.unpack_from("<Ii", jdx, 8 * k)
        num = base["BaseMsgNum"] + k
        if ofs < 0:
            msgs.append((num, (crc, ofs), None, [], b""))
            continue
        f = struct.unpack_from("<HHiIIIiiiiiiiIIiiII", jhr, ofs + 4)
        fields = dict(SubfieldLen=f[2], DateWritten=f[9], MsgNum=f[12], Attribute=f[13], TxtOffset=f[15],
                      TxtLen=f[16])
        subs, p = [], ofs + HDR_SIZE
        end = p + fields["SubfieldLen"]
        while p + 8 <= end:
            lo, _, n = struct.unpack_from("<HHI", jhr, p)
            subs.append((lo, jhr[p + 8:p + 8 + n]))
            p += 8 + n
        text = jdt[fields["TxtOffset"]:fields["TxtOffset"] + fields["TxtLen"]]
        msgs.append((num, (crc, ofs), fields, subs, text))
    return base, msgs


def check(directory, name="base"):
    """Problems of a base as stored (an empty list when it is consistent):
    ActiveMsgs counts the index records in use, every record in use points at
    a header of its number that is not deleted, and every deleted record is
    -1/-1."""
    base, msgs = read_base(directory, name)
    problems = []
    used = 0
    for num, (crc, ofs), fields, _, _ in msgs:
        if fields is None:
            if (crc, ofs) != (0xFFFFFFFF, -1):
                problems.append("message %d: index record %08X/%d" % (num, crc, ofs))
            continue
        used += 1
        if fields["MsgNum"] != num:
            problems.append("message %d: header number %d" % (num, fields["MsgNum"]))
        if fields["Attribute"] & ATTR_DELETED:
            problems.append("message %d: deleted header behind an index record in use" % num)
    if base["ActiveMsgs"] != used:
        problems.append("ActiveMsgs %d, %d records in use" % (base["ActiveMsgs"], used))
    return problems
