"""Writer and reader of Squish message bases, used by the tests, the fuzz
seeds and the benchmark.

A base is two files beside each other, <base>.sqd and <base>.sqi (other
programs on Linux write the names in lower case; write_base() does too).

<base>.sqd: a 256-byte base header, then frames. Base header (little-endian):
    0 Len (16)            2 reserved (16)       4 NumMsg (32)
    8 HighMsg (32)       12 SkipMsg (32)       16 HighWater (32)
   20 Uid (32, the next number)                24 base path (80, NUL-terminated)
  104 BeginFrame        108 LastFrame         112 FreeFrame
  116 LastFreeFrame     120 EndFrame          124 MaxMsg (32)
  128 KeepDays (16)     130 SzSqHdr (16, 28)  132 reserved (124)

A frame: a 28-byte frame header, the 238-byte message header, then
ControlLength bytes of control information (kludges, each begun by byte 1)
and the text (lines end with CR, a NUL ends it).
  frame header: 0 Id 0xAFAE4453, 4 NextFrame, 8 PrevFrame, 12 FrameLength
                (room after the frame header), 16 MsgLength (238 + control
                + text), 20 ControlLength, 24 FrameType (0 message, 1 free),
                26 reserved
  message header: 0 Attr (32), 4 From (36), 40 To (36), 76 Subj (72),
                148 Orig (zone, net, node, point: 16 bits each), 156 Dest,
                164 DateWritten, 168 DateArrived (date word, then time
                word: a DOS date-time with its halves exchanged), 172 UTC
                offset (16), 174 ReplyTo (32), 178 Replies (10 x 32),
                218 FTS-0001 date text (20)

<base>.sqi: 12 bytes a message, in the order of the message chain:
  Ofs (frame position), UMsgId (the message number), Hash (of the
  addressee, 0 once received).
"""
import os
import struct
import time

from writerfields import as_bytes as _b, MONTHS as _MONTHS

FRAME_ID = 0xAFAE4453
BASE_SIZE = 256
FRAME_SIZE = 28
HDR_SIZE = 238

ATTR_PRIVATE = 0x0001
ATTR_RECEIVED = 0x0004
ATTR_LOCAL = 0x0100
ATTR_SCANNED = 0x10000


def _field(value, width):
    raw = _b(value)[:width]
    return raw + b"\0" * (width - len(raw))


def name_hash(name):
    """The Squish hash of a name (A-Z lower-cased; the high nibble or-ed back)."""
    h = 0
    for c in _b(name):
        if 65 <= c <= 90:
            c += 32
        h = ((h << 4) + c) & 0xFFFFFFFF
        g = h & 0xF0000000
        if g:
            h |= g >> 24
            h |= g
    return h & 0x7FFFFFFF


def stamp(year, month, day, hour=0, minute=0, sec=0):
    """DateWritten as stored: date word, then time word."""
    date = ((year - 1980) << 9) | (month << 5) | day
    time = (hour << 11) | (minute << 5) | (sec // 2)
    return (time << 16) | date


def message(text, sender="Area Keeper", to="All", subj="Rules", attr=0, control=b"",
            when=(2026, 3, 5, 9, 7, 4), orig=(2, 5020, 1, 0), dest=(0, 0, 0, 0), room=0):
    """One message: its fields, the control information and the text (str as CP866)."""
    return dict(text=_b(text), sender=sender, to=to, subj=subj, attr=attr, control=_b(control),
                when=when, orig=orig, dest=dest, room=room)


def _msg_header(m):
    y, mo, d, h, mi, s = m["when"]
    ftsc = "%02d %s %02d  %02d:%02d:%02d" % (d, _MONTHS[mo - 1], y % 100, h, mi, s)
    st = stamp(y, mo, d, h, mi, s)
    return (struct.pack("<I", m["attr"]) + _field(m["sender"], 36) + _field(m["to"], 36) +
            _field(m["subj"], 72) + struct.pack("<4H", *m["orig"]) + struct.pack("<4H", *m["dest"]) +
            struct.pack("<IIhI", st, st, 0, 0) + b"\0" * 40 + _field(ftsc, 20))


def build(msgs, free=(), first_uid=1, max_msg=0, skip_msg=0, base_path="base"):
    """The bytes of the .sqd and the .sqi of a base holding the messages in
    one chain, then free frames of the given lengths in another."""
    frames = []   # [position, bytes after the frame header, header fields]
    pos = BASE_SIZE
    index = []
    uid = first_uid
    for m in msgs:
        data = m["control"] + m["text"]
        body = _msg_header(m) + data + b"\xEE" * m["room"]
        msg_len = HDR_SIZE + len(data)
        frames.append([pos, body, dict(length=len(body), msg=msg_len, ctl=len(m["control"]), type=0)])
        index.append(struct.pack("<III", pos, uid, name_hash(m["to"])))
        uid += 1
        pos += FRAME_SIZE + len(body)
    nmsg = len(frames)
    for length in free:
        frames.append([pos, b"\xDD" * length, dict(length=length, msg=0, ctl=0, type=1)])
        pos += FRAME_SIZE + length

    def link(lo, hi):
        for i in range(lo, hi):
            frames[i][2]["prev"] = frames[i - 1][0] if i > lo else 0
            frames[i][2]["next"] = frames[i + 1][0] if i + 1 < hi else 0
        return (frames[lo][0], frames[hi - 1][0]) if hi > lo else (0, 0)

    begin, last = link(0, nmsg)
    free_first, free_last = link(nmsg, len(frames))
    header = (struct.pack("<HHIIIII", BASE_SIZE, 0, nmsg, nmsg, skip_msg, 0, uid) + _field(base_path, 80) +
              struct.pack("<IIIIIIHH", begin, last, free_first, free_last, pos, max_msg, 0, FRAME_SIZE) +
              b"\0" * 124)
    out = [header]
    for p, body, f in frames:
        out.append(struct.pack("<IIIIIIHH", FRAME_ID, f["next"], f["prev"], f["length"], f["msg"], f["ctl"],
                               f["type"], 0))
        out.append(body)
    return b"".join(out), b"".join(index)


def write_base(directory, msgs, name="base", **kw):
    """Writes <name>.sqd and <name>.sqi into the directory; the base path
    (directory + name, without extension) is returned."""
    sqd, sqi = build(msgs, base_path=os.path.join(str(directory), name), **kw)
    with open(os.path.join(str(directory), name + ".sqd"), "wb") as f:
        f.write(sqd)
    with open(os.path.join(str(directory), name + ".sqi"), "wb") as f:
        f.write(sqi)
    return os.path.join(str(directory), name)


def read_base(directory, name="base"):
    """The base as stored: (header fields, [(uid, hash, frame header, message
    header fields, text data)]), found under either case of the names."""
    def find(ext):
        for e in (ext, ext.upper()):
            p = os.path.join(str(directory), name + e)
            if os.path.exists(p):
                with open(p, "rb") as f:
                    return f.read()
        raise FileNotFoundError(name + ext)
    sqd, sqi = find(".sqd"), find(".sqi")
    keys = ("Len", "Rsvd1", "NumMsg", "HighMsg", "SkipMsg", "HighWater", "Uid")
    base = dict(zip(keys, struct.unpack_from("<HHIIIII", sqd, 0)))
    base.update(zip(("BeginFrame", "LastFrame", "FreeFrame", "LastFreeFrame", "EndFrame", "MaxMsg", "KeepDays",
                     "SzSqHdr"), struct.unpack_from("<IIIIIIHH", sqd, 104)))
    msgs = []
    for k in range(len(sqi) // 12):
        ofs, uid, h = struct.unpack_from("<III", sqi, 12 * k)
        fh = dict(zip(("Id", "NextFrame", "PrevFrame", "FrameLength", "MsgLength", "ControlLength", "FrameType"),
                      struct.unpack_from("<IIIIIIH", sqd, ofs)))
        mh = ofs + FRAME_SIZE
        fields = dict(attr=struct.unpack_from("<I", sqd, mh)[0], to=sqd[mh + 40:mh + 76].split(b"\0")[0])
        data = sqd[mh + HDR_SIZE:mh + HDR_SIZE + max(0, fh["MsgLength"] - HDR_SIZE)]
        msgs.append((uid, h, fh, fields, data))
    return base, msgs


def check(directory, name="base"):
    """Problems of a base as stored (an empty list when it is consistent):
    NumMsg equals the index records, the index follows the message chain,
    numbers grow, and the free chain holds free frames only."""
    base, msgs = read_base(directory, name)
    sqd = None
    for e in (".sqd", ".SQD"):
        p = os.path.join(str(directory), name + e)
        if os.path.exists(p):
            with open(p, "rb") as f:
                sqd = f.read()
            break
    problems = []
    if base["NumMsg"] != len(msgs) or base["HighMsg"] != base["NumMsg"]:
        problems.append("NumMsg %d, HighMsg %d, %d index records" % (base["NumMsg"], base["HighMsg"], len(msgs)))

    def chain(first, last, ftype):
        out, prev, p = [], 0, first
        while p:
            if p in out or p + FRAME_SIZE > len(sqd):
                problems.append("chain broken at %d" % p)
                return out
            nxt, back = struct.unpack_from("<II", sqd, p + 4)
            if struct.unpack_from("<H", sqd, p + 24)[0] != ftype or back != prev:
                problems.append("frame %d out of place" % p)
            out.append(p)
            prev, p = p, nxt
        if prev != last:
            problems.append("chain ends at %d, header says %d" % (prev, last))
        return out

    chained = chain(base["BeginFrame"], base["LastFrame"], 0)
    chain(base["FreeFrame"], base["LastFreeFrame"], 1)
    sqi_ofs = []
    for e in (".sqi", ".SQI"):
        p = os.path.join(str(directory), name + e)
        if os.path.exists(p):
            with open(p, "rb") as f:
                raw = f.read()
            sqi_ofs = [struct.unpack_from("<I", raw, 12 * k)[0] for k in range(len(raw) // 12)]
            break
    if sqi_ofs != chained:
        problems.append("index and message chain differ")
    uids = [m[0] for m in msgs]
    if uids != sorted(set(uids)) or (uids and uids[-1] >= base["Uid"]):
        problems.append("numbers do not grow below Uid")
    return problems


def append(directory, m, name="base", hash_after_unlock=False, pause=0.0):
    """Appends one message as a tosser on Linux does, while other programs
    use the base: under the lock of the base (byte 0 of the .sqd), the frame
    at EndFrame, the link from the last frame, the base header and the index
    entry. With hash_after_unlock the entry is written with hash 0 under the
    lock and gets its hash just after the lock is let go (`pause` seconds
    later), as one tosser does. The new message's number is returned."""
    import fcntl
    sqd = os.path.join(str(directory), name + ".sqd")
    sqi = os.path.join(str(directory), name + ".sqi")
    fd = os.open(sqd, os.O_RDWR)
    try:
        fcntl.lockf(fd, fcntl.LOCK_EX, 1, 0)
        head = os.pread(fd, BASE_SIZE, 0)
        nmsg, high, skip, water, uid = struct.unpack_from("<IIIII", head, 4)
        begin, last, free, last_free, end = struct.unpack_from("<IIIII", head, 104)
        data = m["control"] + m["text"]
        body = _msg_header(m) + data
        os.pwrite(fd, struct.pack("<IIIIIIHH", FRAME_ID, 0, last, len(body), HDR_SIZE + len(data),
                                  len(m["control"]), 0, 0) + body, end)
        if last:
            os.pwrite(fd, struct.pack("<I", end), last + 4)
        else:
            begin = end
        head = (head[:4] + struct.pack("<IIIII", nmsg + 1, high + 1, skip, water, uid + 1) + head[24:104] +
                struct.pack("<IIIII", begin, end, free, last_free, end + FRAME_SIZE + len(body)) + head[124:])
        os.pwrite(fd, head, 0)
        h = name_hash(m["to"])
        ix = os.open(sqi, os.O_RDWR)
        try:
            at = os.fstat(ix).st_size // 12 * 12
            os.pwrite(ix, struct.pack("<III", end, uid, 0 if hash_after_unlock else h), at)
            fcntl.lockf(fd, fcntl.LOCK_UN, 1, 0)
            if hash_after_unlock:
                if pause:
                    time.sleep(pause)
                os.pwrite(ix, struct.pack("<I", h), at + 8)
        finally:
            os.close(ix)
    finally:
        os.close(fd)
    return uid
