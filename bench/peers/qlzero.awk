# QLZERO in awk, for the benchmark: zeroes the three reset fields of every
# whole 45-byte record of the user file, in place (the file is read whole
# before it is written).
#   mawk -f qlzero.awk user-file
BEGIN {
  RS = "$^"
  zero2 = sprintf("%c%c", 0, 0)
  zero4 = zero2 zero2
}
{
  name = FILENAME
  count = int(length($0) / 45)
  for (at = 1; count > 0; count--) {
    printf "%s%s%s%s", substr($0, at, 26), zero2, substr($0, at + 28, 13), zero4 > name
    at += 45
  }
  # A piece behind the last whole record stays as it is.
  printf "%s", substr($0, at) > name
}
