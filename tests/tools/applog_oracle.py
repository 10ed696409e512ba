#!/usr/bin/env python3
"""Reference reading of a Norvane application log, written independently of the C++ code.

  applog_oracle.py FILE

Prints one JSON array per record, in data-index order (the newest line first), in the
same form as `deravizirud-cli dump FILE`: false for the bookmark, the whole line, then the
16 text columns, null where a column has no value.

It follows the log format directly and keeps every step plain rather than fast:
- the file is cut into lines at CR LF only; the newest line comes first; empty lines
  make no record;
- a line's fields: every TAB becomes CR LF, then the text is cut the way a string list
  takes text apart (CR LF, a lone CR and a lone LF end a field, a final break adds no
  empty field, a NUL character ends the text); fields beyond the fourteenth are ignored;
- a field is trimmed of characters up to the space (code 32);
- the message field (number 7) is matched against the message pattern with the
  semantics of PCRE2 in UTF mode with the newline convention ANY, emulated with Python's
  `re` (see MESSAGE_RE); the highest group that took part decides how many of
  Message, Stack and AdditionalInfo get a value; a lower group that took no part gives
  the empty string; when the pattern does not match at all, the whole field, trimmed,
  is the Message and Stack and AdditionalInfo have no value;
- bytes are decoded as Windows-1251, one byte one character; the byte 0x98, which the
  code page leaves undefined, becomes U+0098.
"""
import re
import sys

FIELD_COUNT = 14
MESSAGE_FIELD = 7
TEXT_COLUMNS = 16
# Text column (0 = Date) of each field; the message field fills three columns from 7 on.
FIELD_COLUMN = [0, 1, 2, 3, 4, 5, 6, 7, 10, 11, 12, 13, 14, 15]

# Under the newline convention ANY these characters end a line: "." matches none of them,
# and \Z also matches before one of them (or CR LF) at the very end of the subject.
NEWLINES = "\n\x0b\x0c\r\x85\u2028\u2029"
DOT = "[^" + re.escape(NEWLINES) + "]"
END = r"(?=(?:\r\n|[" + re.escape(NEWLINES) + r"])?\Z)"
MESSAGE_RE = re.compile(r"\A(" + DOT + r"*?)?( <- " + DOT + r"*?)?( <- ADDITIONAL INFO" + DOT + r"*?)?" + END)

TRIMMED = "".join(chr(c) for c in range(33))


def make_decoding_table():
    table = []
    for b in range(256):
        try:
            table.append(bytes([b]).decode("cp1251"))
        except UnicodeDecodeError:
            table.append(chr(b))
    return table


DECODE = make_decoding_table()


def decode(data):
    return "".join(DECODE[b] for b in data)


def string_list_lines(text):
    """The lines a string list makes of a text."""
    nul = text.find("\0")
    if nul >= 0:
        text = text[:nul]
    if not text:
        return []
    lines = re.split(r"\r\n|\r|\n", text)
    if lines[-1] == "":
        lines.pop()  # the final break
    return lines


def trim(text):
    return text.strip(TRIMMED)


def split_message(field):
    """Message, Stack and AdditionalInfo of the message field (None = no value)."""
    m = MESSAGE_RE.match(field)
    if not m:
        return [trim(field), None, None]
    highest = max((g for g in (1, 2, 3) if m.group(g) is not None), default=0)
    values = [None, None, None]
    for g in range(1, highest + 1):
        values[g - 1] = trim(m.group(g) or "")
    return values


def record(line):
    text = decode(line)
    columns = [None] * TEXT_COLUMNS
    for number, field in enumerate(string_list_lines(text.replace("\t", "\r\n"))):
        if number >= FIELD_COUNT:
            break
        if number == MESSAGE_FIELD:
            columns[7:10] = split_message(field)
        else:
            columns[FIELD_COLUMN[number]] = trim(field)
    return [False, text] + columns


def json_string(text):
    out = ['"']
    for ch in text:
        if ch == '"':
            out.append('\\"')
        elif ch == "\\":
            out.append("\\\\")
        elif ch == "\n":
            out.append("\\n")
        elif ch == "\r":
            out.append("\\r")
        elif ch == "\t":
            out.append("\\t")
        elif ord(ch) < 0x20:
            out.append("\\u%04x" % ord(ch))
        else:
            out.append(ch)
    out.append('"')
    return "".join(out)


def json_value(value):
    if value is None:
        return "null"
    if value is False:
        return "false"
    if value is True:
        return "true"
    return json_string(value)


def main(argv):
    if len(argv) != 2:
        sys.stderr.write("usage: applog_oracle.py FILE\n")
        return 2
    with open(argv[1], "rb") as fh:
        data = fh.read()
    out = sys.stdout.buffer
    for line in reversed(data.split(b"\r\n")):
        if line:
            out.write(("[" + ",".join(json_value(v) for v in record(line)) + "]\n").encode("utf-8"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
