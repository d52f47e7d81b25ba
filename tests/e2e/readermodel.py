"""Models of the program's line readers for the end-to-end suites, written
byte by byte from the formats' rules (the same rules as the unit tests'
reader_models.h), and the charter text the message-base road writes from
the lines: the expected bytes of a charter file made from a text that
another program stored.

Each reader takes the message's bytes as the format ends them and gives
(line, ended) pairs, ended telling that EOM is true after the line."""


def _wrap_state():
    return {"skip": False}


def jam_lines(t, width):
    """The JAM reader: kludge text and text as one run of bytes; the end is
    tested before every byte."""
    pos, wrapped, out = 0, False, []
    width = max(1, min(width, 255))
    while pos < len(t):
        skip, wrapped = wrapped, True
        s, ended, blank, dropped, cut_len, cut_pos = bytearray(), False, False, False, 0, 0
        while not ended and len(s) < width and pos < len(t):
            ch = t[pos]
            pos += 1
            if ch == 13:
                ended, wrapped = True, False
            elif ch in (0, 10, 141):
                pass
            elif ch == 32:
                if not s and skip and not dropped:
                    dropped = True
                else:
                    s.append(32)
                    blank, cut_len, cut_pos = True, len(s), pos
            else:
                s.append(ch)
        if not ended and pos < len(t) and blank:
            del s[cut_len:]
            pos = cut_pos
        out.append(bytes(s))
    return out


def fido_lines(t, width):
    """The *.MSG reader: blocks of at most 255 bytes, each ending the line;
    one empty line after every text."""
    pos, wrapped, out = 0, False, []
    width = max(1, min(width, 254))
    while True:
        skip, wrapped = wrapped, True
        if pos >= len(t):
            out.append(b"")
            return out
        n = min(255, len(t) - pos)
        s, cut_len, cut_at, used = bytearray(), 0, 0, None
        for i in range(n):
            if len(s) >= width:
                if cut_len:
                    del s[cut_len:]
                    used = cut_at
                else:
                    used = i
                break
            ch = t[pos + i]
            if ch in (0, 10, 141):
                continue
            if ch == 13:
                used, wrapped = i + 1, False
                break
            if ch == 32 and not s and skip:
                skip = False
                continue
            s.append(ch)
            if ch == 32:
                cut_len, cut_at = len(s), i + 1
        pos += n if used is None else used
        out.append(bytes(s))


def squish_lines(data, ctl, width):
    """The Squish reader: control information (a NUL ends it, each ^A begins
    a line, its end ends a line that holds anything), then the text up to
    its first NUL."""
    ctl = min(ctl, len(data))
    end = data.find(b"\0", ctl)
    end = len(data) if end < 0 else end
    pos, wrapped, out = 0, False, []
    width = max(1, min(width, 255))
    while True:
        skip, wrapped = wrapped, True
        s, cut_len, cut_pos, line_end = bytearray(), 0, 0, None

        def full():
            nonlocal pos
            if cut_len:
                del s[cut_len:]
                pos = cut_pos
            return bytes(s)

        def put(ch):
            """A byte of the line, pos already behind it: "end" for a CR;
            LF and byte 141 dropped, and the blank after a wrap."""
            nonlocal skip, cut_len, cut_pos
            if ch == 13:
                return "end"
            if ch == 32 and not s and skip:
                skip = False
            elif ch not in (10, 141):
                s.append(ch)
                if ch == 32:
                    cut_len, cut_pos = len(s), pos
            return None

        in_ctl = pos < ctl
        while pos < ctl and line_end is None:
            ch = data[pos]
            if len(s) >= width:
                line_end = "full"
                break
            if ch == 0:
                pos, line_end = ctl, "end"
                break
            if ch == 1 and s:
                line_end = "end"
                break
            pos += 1
            line_end = put(ch)
        if line_end == "full":
            out.append(full())
            continue
        if line_end == "end" or (in_ctl and s):
            wrapped = False
            out.append(bytes(s))
            continue
        while pos < end and line_end is None:
            ch = data[pos]
            if len(s) >= width:
                line_end = "full"
                break
            pos += 1
            line_end = put(ch)
        if line_end == "full":
            out.append(full())
        elif line_end == "end":
            wrapped = False
            out.append(bytes(s))
        else:
            out.append(bytes(s))
            return out


def read_string_lines(t, maxlen):
    """READSTRING over a packed message's text (the packet road): wraps once
    maxlen - 2 characters are held at the last blank that is not the first
    character, dropping it; ^A shown as "^A"; byte 141 kept; the text ends
    at its NUL. The lines the road writes: every line, and the last one
    unless it is empty."""
    limit = min(maxlen - 2, 253)
    pos, out = 0, []
    while True:
        s, after = bytearray(), []
        done = None
        while done is None:
            if pos >= len(t) or t[pos] == 0:
                pos += 1
                done = "text"
                break
            b = t[pos]
            pos += 1
            if b == 13:
                done = "line"
                break
            if b == 10:
                continue
            if b == 1:
                s += b"^A"
                after += [pos, pos]
            else:
                s.append(b)
                after.append(pos)
            if len(s) >= limit:
                for j in range(len(s), 1, -1):
                    if s[j - 1] == 32:
                        pos = after[j - 1]
                        del s[j - 1:]
                        break
                done = "line"
        if done == "text":
            if s:
                out.append(bytes(s))
            return out
        out.append(bytes(s))


def charter_text(lines, with_kludges):
    """The message text as the road copies it into a charter: a control line
    shows its first byte as "^A" with WRITE_WITH_KLUDGES, else it is dropped;
    every line ends with CR LF."""
    out = b""
    for line in lines:
        if line[:1] == b"\x01":
            if not with_kludges:
                continue
            line = b"^A" + line[1:]
        out += line + b"\r\n"
    return out
