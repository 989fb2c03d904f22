#!/bin/sh
# Stands in for the door program: a real board runs the game here, with the
# caller's connection as its standard input and output.
echo "  [the quiz door runs for the caller on node $1]"
