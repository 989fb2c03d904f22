# RECMEND in awk, for the benchmark: copies the sound 45-byte records of a
# user file to $$TEMP$$.$T$ in the current directory, writes a line for each
# dropped one, and puts the copy in the user file's place, durably (sync and mv
# do what awk cannot).
#   mawk -f recmend.awk user-file
BEGIN {
  RS = "$^"
  temporary = "$$TEMP$$.$T$"
  sound = sprintf("%c", 25)
}
{
  name = FILENAME
  count = int(length($0) / 45)
  for (at = 1; count > 0; count--) {
    if (substr($0, at, 1) == sound) {
      printf "%s", substr($0, at, 45) > temporary
    } else {
      printf "*** User Record Deleted ***\r\n"
    }
    at += 45
  }
}
END {
  close(temporary)
  fflush()
  if (system("sync '" temporary "' && chmod --reference='" name "' '" temporary \
             "' && mv -f '" temporary "' '" name "' && sync .") != 0) exit 1
  printf "-*- RECMEND completed -*-\r\n"
}
