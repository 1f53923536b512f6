// scmd's hard limits and default time-outs, in one place, each with the reason it has. The
// protocol's own limits (a frame's size, a name's length) are in protocol.h, since the client
// side keeps them too. The time-outs are defaults: scmd takes them from its environment when set
// there (protocol.h names the variables; tests shorten them).
//
// Any local user may connect to scmd, so everything a connection holds is bounded: how many a
// user may have, the bytes of the requests scmd receives, the time a connection may sit idle or
// take to send a request, and the descriptors connections may take from scmd's own work.
#pragma once

#include <cstddef>
#include <cstdint>

namespace scm {

// ---- Connections ----

// The most connections scmd holds at once, whatever its descriptor limit allows: each one costs
// a little memory and a slot in every round of the loop.
constexpr size_t kMaxConnections = 1024;

// The most connections one user other than root may hold at once. A program of the system needs
// one at a time (the console, scmctl, the restart helper); the bound keeps one user, however many
// connections it opens, from taking the room everyone else needs.
constexpr size_t kMaxConnectionsPerUser = 32;

// Of the connections the descriptors allow, the last kConnectionsKeptForRoot are root's alone
// (its scmctl, and the restart helper of a service that runs as LocalSystem), and the
// kConnectionsKeptForMembers before them are for root and the members of the group "kelvadon"
// (the console's operators): however many users fill the rest, these always get through. Under
// a descriptor limit so low that the connections would not leave a half to everyone else, each
// of the two is cut to a quarter of the connections.
constexpr size_t kConnectionsKeptForRoot = 16;
constexpr size_t kConnectionsKeptForMembers = 48;

// Connections accepted in one round of the loop: a user who connects without pause cannot keep
// scmd accepting (and refusing) instead of serving. As many as the listener's queue holds.
constexpr int kListenBacklog = 64;
constexpr int kAcceptsPerRound = kListenBacklog;

// ---- Requests ----

// Bytes of requests being received that one user other than root may have scmd hold, over all
// its connections: four of the largest frames. A frame's length is known from its first four
// bytes; its bytes are read only once they fit (until then the connection is not read, and its
// request time-out runs).
constexpr size_t kMaxRequestBytesPerUser = 1024 * 1024;

// Bytes of requests being received that all callers outside root and the group "kelvadon" may
// have scmd hold together, so that many users together cannot grow scmd's memory either.
constexpr size_t kMaxRequestBytesForOthers = 8 * 1024 * 1024;

// A client sends a request and reads its reply before it sends the next: scmd serves one request
// of each client per round of its loop, and reads a client's next request only once its reply
// has gone out. A client that streams requests delays the others by one request each round, and
// what scmd holds for a client is one request and one reply.

// The handles one connection may hold open: each costs memory, and a program of the system holds
// a few.
constexpr size_t kMaxHandlesPerConnection = 4096;

// ---- Time-outs ----

// A connection that sends no request (nor takes a reply) for this long, and waits for no answer
// of a service, is closed: its handles and its lock go with it. The console holds a service
// handle open between its uses (it opens it again before each).
constexpr unsigned kIdleTimeoutSec = 300;

// A request must arrive whole, and a reply be taken whole, within this long of its first byte: a
// client that sends by halves, or takes nothing, cannot hold its connection and the memory of its
// request.
constexpr unsigned kRequestTimeoutSec = 10;

// ---- Descriptors ----

// scmd raises its soft descriptor limit to the hard one at its start. Connections take only what
// the limit leaves after scmd's own work, counted at each accept (a limit lowered while scmd runs
// is followed):
// - the descriptors it always holds, as counted at its start: stdin, stdout and stderr, the lock
//   file, the listening socket, the signal descriptor, one spare (below), and any other it was
//   started with; at least
constexpr int kOwnDescriptors = 7;
// - for every service, running or not, what a running one keeps: its control channel and the
//   pipe of its output;
constexpr int kDescriptorsPerService = 2;
// - what one piece of work opens while it runs: a start's socketpair, output pipe and report
//   pipe in scmd, and /dev/null in the new process (which holds a copy of scmd's descriptors until
//   its exec); a record's save, its temporary file and then its folder; the lookups in the user,
//   group and shadow tables.
constexpr int kDescriptorsForWork = 16;

// When the system refuses an accept for want of descriptors all the same, the spare descriptor
// is closed for the moment it takes to accept the connection and refuse it, so the listener's
// queue empties and the loop does not spin. Without a spare (it could not be opened again), the
// listener is left out of the loop for kAcceptRetryMs.
constexpr int64_t kAcceptRetryMs = 1000;

// Refused connections, connections closed at a time-out and a want of descriptors are logged
// with one line of each kind at most this often (each line counts those left out since the one
// before), so a user who connects without pause cannot fill the log.
constexpr int64_t kRefusalLogIntervalMs = 10 * 1000;

}  // namespace scm
