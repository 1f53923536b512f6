// What the callers of scmd hold of it: their connections and the bytes of the requests being
// received on them, counted by user and by standing (root, a member of the group "kelvadon",
// anyone else), and whether one more fits (the bounds are in scmdlimits.h). Root is bounded only
// by the connections there are room for; a member by its own share and the room kept for root;
// anyone else also by what is kept for root and the members, and by the others' share of
// request bytes.
//
// A value object of scmd's loop, used on its thread only.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <map>

#include "platform/scm/caller.h"

namespace scm {

enum class Standing { kRoot, kMember, kOther };

// Root for uid 0; a member of the group kControlGroup as the caller's credentials say; anyone
// else otherwise, an unknown caller too.
Standing StandingOf(const Caller& caller);

class ClientQuota {
 public:
  // Whether one more connection of this caller fits when capacity connections in all are what
  // the descriptors leave room for. Sets *why (for the log) when it does not.
  bool MayConnect(Standing standing, uid_t uid, size_t capacity, const char** why) const;
  void Connected(Standing standing, uid_t uid);
  void Disconnected(Standing standing, uid_t uid);

  // Takes bytes of a request being received for this caller, when they fit; false, with nothing
  // taken, otherwise. Root's always fit.
  bool TakeBytes(Standing standing, uid_t uid, size_t bytes);
  // Gives back bytes taken before.
  void GiveBytes(Standing standing, uid_t uid, size_t bytes);

  size_t Connections() const { return connections_; }
  size_t ConnectionsOf(uid_t uid) const;
  size_t BytesOf(uid_t uid) const;

 private:
  struct Usage {
    size_t connections = 0;
    size_t bytes = 0;
  };
  void Forget(uid_t uid);

  std::map<uid_t, Usage> users_;  // users other than root holding anything
  size_t connections_ = 0;
  size_t otherBytes_ = 0;  // request bytes of the callers that are neither root nor members
};

}  // namespace scm
