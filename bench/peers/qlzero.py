# QLZERO in Python, for the benchmark: zeroes the three reset fields of every
# whole 45-byte record of the user file, in place.
#   python3 qlzero.py user-file
import sys

with open(sys.argv[1], "r+b") as f:
    data = bytearray(f.read())
    end = len(data) // 45 * 45
    count = end // 45
    for offset in (26, 27, 41, 42, 43, 44):
        data[offset:end:45] = bytes(count)
    f.seek(0)
    f.write(memoryview(data)[:end])
