# QLBUILD CREATE in Python, for the benchmark: compiles a question source into
# 121-byte records exactly as the tool does.
#   python3 create.py compiled source
import re
import sys

compiled, source = sys.argv[1], sys.argv[2]
with open(source, "rb") as f:
    text = f.read()
# The text ends at the first Ctrl-Z; a line ends at CR LF, CR or LF, and the
# last line end ends no further line.
end = text.find(b"\x1a")
if end >= 0:
    text = text[:end]
lines = re.split(rb"\r\n|\r|\n", text)
if len(lines) > 1 and lines[-1] == b"":
    lines.pop()

# A record is the line cut to 120 and filled with blanks to 119, behind its
# length; the 120th byte keeps the last 120-character line's.
last = b"\x00"
records = []
for line in lines:
    line = line[:120]
    if len(line) == 120:
        last = line[119:]
        records.append(b"\x78" + line)
    else:
        records.append(b"\x77" + line.ljust(119, b" ") + last)
with open(compiled, "wb") as out:
    out.write(b"".join(records))
