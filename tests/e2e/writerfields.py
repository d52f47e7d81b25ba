"""Field helpers shared by the writers of packets and message bases."""

MONTHS = ("Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec")


def as_bytes(s):
    """A text as CP866 bytes; bytes are taken as they stand."""
    return s.encode("cp866") if isinstance(s, str) else bytes(s)


def pstr(value, cap):
    """A length byte, then the text cut to `cap` bytes, padded with NULs."""
    raw = as_bytes(value)[:cap]
    return bytes([len(raw)]) + raw + b"\0" * (cap - len(raw))
