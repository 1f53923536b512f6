// The counts behind the connection and request bounds.
#include "platform/scm/quota.h"

#include <algorithm>

#include "platform/scm/scmdlimits.h"

namespace scm {

// An unknown caller is ranked as anyone else before the root flag is looked at, so a caller whose
// credentials were not read never gets root's share.
Standing StandingOf(const Caller& caller) {
  if (!caller.known) return Standing::kOther;
  if (caller.root) return Standing::kRoot;
  return caller.member ? Standing::kMember : Standing::kOther;
}

bool ClientQuota::MayConnect(Standing standing, uid_t uid, size_t capacity,
                             const char** why) const {
  // Each reservation is capped at a quarter of capacity, so anyone else keeps at least half of it.
  // For example, with capacity 8 each reservation is at most 2, so an other caller connects only
  // while fewer than 4 are held.
  const size_t keptForRoot = std::min(kConnectionsKeptForRoot, capacity / 4);
  const size_t keptForMembers = std::min(kConnectionsKeptForMembers, capacity / 4);
  // This check comes first, so root too is refused once capacity is reached.
  if (connections_ >= capacity) {
    *why = "scmd holds as many connections as its descriptors leave room for";
    return false;
  }
  if (standing == Standing::kRoot) return true;
  if (ConnectionsOf(uid) >= kMaxConnectionsPerUser) {
    *why = "the user holds as many connections as one user may";
    return false;
  }
  if (standing == Standing::kMember) {
    if (connections_ + keptForRoot < capacity) return true;
    *why = "the connections left are kept for root";
    return false;
  }
  if (connections_ + keptForRoot + keptForMembers < capacity) return true;
  *why = "the connections left are kept for root and the group kelvadon";
  return false;
}

void ClientQuota::Connected(Standing standing, uid_t uid) {
  ++connections_;
  // Root is never entered in users_, so Disconnected must be given the same standing that
  // Connected was.
  if (standing != Standing::kRoot) ++users_[uid].connections;
}

void ClientQuota::Disconnected(Standing standing, uid_t uid) {
  --connections_;
  if (standing == Standing::kRoot) return;
  auto it = users_.find(uid);
  if (it == users_.end()) return;
  --it->second.connections;
  Forget(uid);
}

bool ClientQuota::TakeBytes(Standing standing, uid_t uid, size_t bytes) {
  if (standing == Standing::kRoot) return true;
  // operator[] may create an empty entry for this uid. On refusal Forget erases it again, so a
  // refused request leaves nothing behind.
  Usage& u = users_[uid];
  const bool other = standing == Standing::kOther;
  // A member is held only to its per-user bound; anyone else is also held to the bytes shared by
  // all others.
  if (u.bytes + bytes > kMaxRequestBytesPerUser ||
      (other && otherBytes_ + bytes > kMaxRequestBytesForOthers)) {
    Forget(uid);
    return false;
  }
  u.bytes += bytes;
  if (other) otherBytes_ += bytes;
  return true;
}

void ClientQuota::GiveBytes(Standing standing, uid_t uid, size_t bytes) {
  if (standing == Standing::kRoot) return;
  auto it = users_.find(uid);
  if (it == users_.end()) return;
  // The min clamps each count at zero, so giving back more than was taken never wraps around.
  it->second.bytes -= std::min(bytes, it->second.bytes);
  if (standing == Standing::kOther) otherBytes_ -= std::min(bytes, otherBytes_);
  Forget(uid);
}

size_t ClientQuota::ConnectionsOf(uid_t uid) const {
  auto it = users_.find(uid);
  return it == users_.end() ? 0 : it->second.connections;
}

size_t ClientQuota::BytesOf(uid_t uid) const {
  auto it = users_.find(uid);
  return it == users_.end() ? 0 : it->second.bytes;
}

// An entry is erased only when it holds no connection and no bytes, which keeps users_ to the
// users holding something.
void ClientQuota::Forget(uid_t uid) {
  auto it = users_.find(uid);
  if (it != users_.end() && it->second.connections == 0 && it->second.bytes == 0) users_.erase(it);
}

}  // namespace scm
