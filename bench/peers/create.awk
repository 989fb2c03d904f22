# QLBUILD CREATE in awk, for the benchmark: compiles a question source into
# 121-byte records exactly as the tool does.
#   mawk -f create.awk compiled source
BEGIN {
  out = ARGV[1]
  ARGV[1] = ""
  # A line ends at CR LF, CR or LF; the last line end ends no further line.
  RS = "\r\n|\r|\n"
  last = sprintf("%c", 0)
  blanks = sprintf("%119s", "")
  long = sprintf("%c", 120)
  short = sprintf("%c", 119)
}
{
  line = $0
  # The text ends at the first Ctrl-Z: a line cut there is the last one, and
  # one that begins with it is none, unless it is the first.
  cut = index(line, "\032")
  if (cut == 1 && NR > 1) exit
  if (cut > 0) line = substr(line, 1, cut - 1)
  line = substr(line, 1, 120)
  n = length(line)
  if (n == 120) {
    last = substr(line, 120, 1)
    printf "%s%s", long, line > out
  } else {
    printf "%s%s%s%s", short, line, substr(blanks, 1, 119 - n), last > out
  }
  written = 1
  if (cut > 0) exit
}
END {
  # An empty source still gives one record.
  if (!written) printf "%s%s%s", short, blanks, last > out
}
