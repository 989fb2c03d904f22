# QLBUILD REVERSE in awk, for the benchmark: turns 121-byte question records
# back into a source of CR LF lines exactly as the tool does.
#   mawk -f reverse.awk compiled source
BEGIN {
  out = ARGV[2]
  ARGV[2] = ""
  # The whole file is one record: this separator matches nowhere.
  RS = "$^"
  for (i = 0; i < 256; i++) code[sprintf("%c", i)] = i
}
{
  count = int(length($0) / 121)
  for (at = 1; count > 0; count--) {
    n = code[substr($0, at, 1)]
    if (n > 120) n = 120
    printf "%s\r\n", substr($0, at + 1, n) > out
    at += 121
  }
}
