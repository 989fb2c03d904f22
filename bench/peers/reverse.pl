# QLBUILD REVERSE in Perl, for the benchmark: turns 121-byte question records
# back into a source of CR LF lines exactly as the tool does.
#   perl reverse.pl compiled source
use strict;
use warnings;
use Fcntl qw(O_WRONLY O_CREAT O_EXCL);

my ($compiled, $source) = @ARGV;
open(my $in, '<:raw', $compiled) or die "$compiled: $!";
sysopen(my $out, $source, O_WRONLY | O_CREAT | O_EXCL) or die "$source: $!";
binmode($out);
local $/ = \121;
while (my $record = <$in>) {
  last if length($record) < 121;
  my $length = ord($record);
  $length = 120 if $length > 120;
  print $out substr($record, 1, $length), "\r\n";
}
close($out) or die "$source: $!";
