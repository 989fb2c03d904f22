// Putting runs in order on one shared place: the runs of a tool on several
// nodes, on one machine or on several that share a directory over a network
// file system, take turns there, each from the moment it has the turn until it
// gives it back at its end.
//
// The turn is a directory at the turn's name (GATEBAR.TRN for a door) that
// holds one token, a file named uniquely for the run that holds it and
// saying which process that is. A run makes such a directory under a name of
// its own and then moves it to the turn's name; a directory that holds
// something is never replaced by a move, so of runs that move theirs at once
// exactly one gets the turn. Every file system tried keeps that step
// exclusive, those that carry no locks, have no hard links or no exclusive
// create among them (bindfs without lock forwarding, sshfs, a Samba share
// through smbnetfs), and no one who may not write the directory can make the
// directory or keep it there.
//
// A run that dies holding the turn cannot give it back. A run that waits
// therefore looks at the token: when it names a process of this machine that
// has ended, the turn is given up at once; otherwise the token is given up
// once the waiting run has seen that same token for the lease, 4 seconds, by
// its own clock. A run that holds the turn puts a new token in place of its
// own before every step that changes what the turn guards (KeepTurn), so a
// token stays the same only while its run makes no such step: the run keeps
// its turn as long as it works, and may pause up to the lease between its
// KeepTurn and the step that follows. A run that stopped for longer finds its
// token gone at its next KeepTurn and changes nothing more. A token is given
// up by removing it, by its unique name, and then the turn's directory, only
// while that is empty: nothing another run put there can be removed so.
#pragma once

#include <string>

#include "common/counted_string.h"
#include "common/location.h"

namespace qlt {

// Takes the turn at `path` (found as the file operations find names),
// waiting at most `waitMilliseconds` while other runs have it. Gives true
// once the turn is the run's until KeepTurn fails or the run ends; false
// when the wait ran out, and then nothing is held. A wait longer than the
// lease lets it take over a turn whose run has stopped.
//
// When the turn's directory is not there, there is nothing to wait for: it
// gives true without holding a turn, and the file operations that follow
// meet the missing directory as they always do; the same for a directory on a
// write-protected file system, where no run can change anything. When the
// directory is there but the turn cannot be taken (no right to write it,
// something at the turn's name that is no turn), the runs could not be kept
// apart, so the tool ends by the failure stop with the error's number before
// it touches any other file there.
//
// A break request during the wait ends it as at any layer operation.
bool TakeTurn(TextView path, int waitMilliseconds, const CallSite& site = CallSite::current());

// Before a step that changes what the turn guards: renews the run's token so
// that no other run takes the turn for another lease. False when the turn
// has been taken from the run (it held it past the lease without a step);
// true when it holds the turn, or took none. Another error ends the run by
// the failure stop.
bool KeepTurn(const CallSite& site = CallSite::current());

// For the clearing of what runs that died left (common/racing_names.cpp): a
// directory a run made to take a turn with and did not move, at the host
// path `path`, goes once the process its tokens name, or (while a token says
// nothing yet) the process its own name was made from, has ended on this
// machine. Never fails.
void ClearLeftTurn(const std::string& path);

// How the tool ends a run whose turn another run took over (this one kept it
// past the lease between two KeepTurn): `end` ends the run as a KeepTurn that
// failed does. Until then, such a run may find gone what only the turn kept
// in place (a file of its own that the new holder cleared as a dead run's
// leftover, the lock that the new holder took away); the run's end takes a
// failure for a name not there, in such a run, for that race and ends the run
// by `end` instead.
void WhenTurnTakenOver(void (*end)());
// For the run's end (common/tool.cpp) only: `failure` as it stands, or the
// end that WhenTurnTakenOver named when `failure` is a name not there.
struct RunEnd;
RunEnd EndOfTakenOverTurn(const RunEnd& failure);

// For the run's end (common/tool.cpp) only: whether the run may still change
// what its turn guards (as KeepTurn, but any failure answers false), and
// giving the turn back. Neither fails.
bool TurnStillHeld();
void GiveBackTurn();

}  // namespace qlt
