# RECMEND in Perl, for the benchmark: copies the sound 45-byte records of a
# user file to $$TEMP$$.$T$ in the current directory, writes a line for each
# dropped one, and puts the copy in the user file's place, durably.
#   perl recmend.pl user-file
use strict;
use warnings;
use File::Basename qw(dirname);
use Fcntl qw(O_RDONLY O_DIRECTORY);
use IO::Handle;

my ($name) = @ARGV;
my $temporary = '$$TEMP$$.$T$';
binmode(STDOUT);
open(my $in, '<:raw', $name) or die "$name: $!";
open(my $copy, '>:raw', $temporary) or die "$temporary: $!";
local $/ = \45;
while (my $record = <$in>) {
  last if length($record) < 45;
  if (ord($record) == 25) {
    print $copy $record;
  } else {
    print "*** User Record Deleted ***\r\n";
  }
}
$copy->flush() or die "$temporary: $!";
$copy->sync() or die "$temporary: $!";
close($copy) or die "$temporary: $!";
chmod((stat($name))[2] & 07777, $temporary) or die "$temporary: $!";
rename($temporary, $name) or die "$name: $!";
sysopen(my $directory, dirname($name), O_RDONLY | O_DIRECTORY)
  or die "$name: $!";
$directory->sync() or die "$name: $!";
print "-*- RECMEND completed -*-\r\n";
