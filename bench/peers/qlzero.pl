# QLZERO in Perl, for the benchmark: zeroes the three reset fields of every
# whole 45-byte record of the user file, in place.
#   perl qlzero.pl user-file
use strict;
use warnings;

my ($name) = @ARGV;
open(my $file, '+<:raw', $name) or die "$name: $!";
my $data = do { local $/; <$file> } // '';
my $count = int(length($data) / 45);
for (my $at = 0; $count > 0; $count--, $at += 45) {
  substr($data, $at + 26, 2) = "\0\0";
  substr($data, $at + 41, 4) = "\0\0\0\0";
}
seek($file, 0, 0) or die "$name: $!";
print $file $data;
close($file) or die "$name: $!";
