# RECMEND in Python, for the benchmark: copies the sound 45-byte records of a
# user file to $$TEMP$$.$T$ in the current directory, writes a line for each
# dropped one, and puts the copy in the user file's place, durably.
#   python3 recmend.py user-file
import os
import sys

name = sys.argv[1]
temporary = "$$TEMP$$.$T$"
out = sys.stdout.buffer
with open(name, "rb") as f:
    data = f.read()
sound = bytearray()
for at in range(0, len(data) - 44, 45):
    if data[at] == 25:
        sound += data[at:at + 45]
    else:
        out.write(b"*** User Record Deleted ***\r\n")
with open(temporary, "wb") as copy:
    copy.write(sound)
    copy.flush()
    os.fsync(copy.fileno())
os.chmod(temporary, os.stat(name).st_mode & 0o7777)
os.replace(temporary, name)
directory = os.open(os.path.dirname(os.path.abspath(name)), os.O_RDONLY)
os.fsync(directory)
os.close(directory)
out.write(b"-*- RECMEND completed -*-\r\n")
