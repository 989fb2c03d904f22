# QLBUILD CREATE in Perl, for the benchmark: compiles a question source into
# 121-byte records exactly as the tool does.
#   perl create.pl compiled source
use strict;
use warnings;

my ($compiled, $source) = @ARGV;
open(my $in, '<:raw', $source) or die "$source: $!";
my $text = do { local $/; <$in> } // '';
close($in);
# The text ends at the first Ctrl-Z; a line ends at CR LF, CR or LF, and the
# last line end ends no further line.
my $end = index($text, "\x1a");
$text = substr($text, 0, $end) if $end >= 0;
my @lines = split(/\r\n|\r|\n/, $text, -1);
pop(@lines) if @lines > 1 && $lines[-1] eq '';
@lines = ('') unless @lines;

# A record is the line cut to 120 and filled with blanks to 119, behind its
# length; the 120th byte keeps the last 120-character line's.
open(my $out, '>:raw', $compiled) or die "$compiled: $!";
my $last = "\0";
for my $line (@lines) {
  $line = substr($line, 0, 120);
  if (length($line) == 120) {
    $last = substr($line, 119, 1);
    print $out "\x78", $line;
  } else {
    print $out "\x77", $line, ' ' x (119 - length($line)), $last;
  }
}
close($out) or die "$compiled: $!";
