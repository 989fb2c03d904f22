# QLBUILD REVERSE in Python, for the benchmark: turns 121-byte question records
# back into a source of CR LF lines exactly as the tool does.
#   python3 reverse.py compiled source
import sys

compiled, source = sys.argv[1], sys.argv[2]
with open(compiled, "rb") as f:
    data = f.read()
lines = []
for at in range(0, len(data) - 120, 121):
    length = min(data[at], 120)
    lines.append(data[at + 1:at + 1 + length])
with open(source, "xb") as out:
    out.write(b"\r\n".join(lines) + b"\r\n")
