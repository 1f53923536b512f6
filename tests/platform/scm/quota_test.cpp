// What callers may hold of scmd: who counts as root, a member or anyone else; connections filled
// by one user, by many, and under a small descriptor limit, with the room kept for root and the
// members; and the bytes of requests being received.
#include "platform/scm/quota.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/scm/protocol.h"
#include "platform/scm/scmdlimits.h"

namespace scm {
namespace {

constexpr gid_t kGroup = 995;  // the group kelvadon's gid, as these tests have it

TEST(Quota, StandingFollowsTheUserAndTheGroup) {
  EXPECT_EQ(StandingOf(CallerOf(0, 0, {}, 1, kGroup)), Standing::kRoot);
  EXPECT_EQ(StandingOf(CallerOf(1000, 1000, {kGroup}, 1, kGroup)), Standing::kMember);
  EXPECT_EQ(StandingOf(CallerOf(1000, kGroup, {}, 1, kGroup)), Standing::kMember);
  EXPECT_EQ(StandingOf(CallerOf(1000, 1000, {27}, 1, kGroup)), Standing::kOther);
  // Without the group on the system, nobody is a member.
  EXPECT_EQ(StandingOf(CallerOf(1000, 1000, {kGroup}, 1, std::nullopt)), Standing::kOther);
  EXPECT_EQ(StandingOf(UnknownCaller()), Standing::kOther);
}

// Connects callers one after the other until each has asked for `tries`; returns how many of
// each got in.
struct Caller_ {
  Standing standing;
  uid_t uid;
  size_t tries;
};
std::vector<size_t> Fill(ClientQuota& q, const std::vector<Caller_>& callers, size_t capacity) {
  std::vector<size_t> in;
  for (const Caller_& c : callers) {
    size_t n = 0;
    for (size_t i = 0; i < c.tries; ++i) {
      const char* why = "";
      if (!q.MayConnect(c.standing, c.uid, capacity, &why)) continue;
      q.Connected(c.standing, c.uid);
      ++n;
    }
    in.push_back(n);
  }
  return in;
}

// 1000 connections in all: the others may have 936 of them (1000 less the 16 kept for root and
// the 48 kept for root and the members), that is 29 users with 32 each and 8 for a 30th.
TEST(Quota, ConnectionsLeaveRoomForRootAndTheMembers) {
  constexpr size_t kPerUser = kMaxConnectionsPerUser;
  static_assert(kConnectionsKeptForRoot == 16 && kConnectionsKeptForMembers == 48 &&
                kPerUser == 32);
  const Caller_ root{Standing::kRoot, 0, 2000};
  // users users other than root and the members, from uid 1000, each trying 1000 times.
  auto others = [](size_t users) {
    std::vector<Caller_> v;
    for (size_t i = 0; i < users; ++i)
      v.push_back({Standing::kOther, static_cast<uid_t>(1000 + i), 1000});
    return v;
  };
  auto join = [](std::vector<Caller_> a, const std::vector<Caller_>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  auto times = [](size_t n, size_t each) { return std::vector<size_t>(n, each); };
  auto cat = [](std::vector<size_t> a, const std::vector<size_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const struct {
    const char* what;
    size_t capacity;
    std::vector<Caller_> callers;
    std::vector<size_t> admitted;
  } cases[] = {
      {"one user with 1,100 connections",
       1000,
       {{Standing::kOther, 1000, 1100}, {Standing::kMember, 500, 100}, root},
       {32, 32, 936}},
      {"many users fill what is not kept", 1000,
       join(others(31), {{Standing::kMember, 500, 100}, root}), cat(times(29, 32), {8, 0, 32, 32})},
      {"members fill the room kept for them, not root's", 1000,
       join(others(30), {{Standing::kMember, 500, 100},
                         {Standing::kMember, 501, 100},
                         {Standing::kMember, 502, 100},
                         root}),
       cat(times(29, 32), {8, 32, 16, 0, 16})},
      // Under a low descriptor limit each kept share is a quarter at most: 40 connections keep 10
      // for root and 10 for the members, and leave 20 to the others.
      {"a small capacity",
       40,
       {{Standing::kOther, 1000, 100}, {Standing::kMember, 500, 100}, root},
       {20, 10, 10}},
      {"no room at all", 0, {{Standing::kOther, 1000, 5}, root}, {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ClientQuota q;
    EXPECT_EQ(Fill(q, c.callers, c.capacity), c.admitted);
    EXPECT_LE(q.Connections(), c.capacity);
  }
}

TEST(Quota, AConnectionThatEndsMakesRoomForItsUser) {
  ClientQuota q;
  for (size_t i = 0; i < kMaxConnectionsPerUser; ++i)
    q.Connected(Standing::kOther, 1000);
  const char* why = "";
  EXPECT_FALSE(q.MayConnect(Standing::kOther, 1000, 1000, &why));
  EXPECT_EQ(std::string(why), "the user holds as many connections as one user may");
  EXPECT_TRUE(q.MayConnect(Standing::kOther, 1001, 1000, &why));
  q.Disconnected(Standing::kOther, 1000);
  EXPECT_TRUE(q.MayConnect(Standing::kOther, 1000, 1000, &why));
  EXPECT_EQ(q.ConnectionsOf(1000), kMaxConnectionsPerUser - 1);
}

TEST(Quota, RequestBytesAreBoundedPerUserAndForAllOthers) {
  constexpr size_t kFrame = kMaxFrame;
  ClientQuota q;
  // One user: four of the largest frames, not a fifth.
  size_t taken = 0;
  while (q.TakeBytes(Standing::kOther, 1000, kFrame))
    ++taken;
  EXPECT_EQ(taken, kMaxRequestBytesPerUser / kFrame);
  EXPECT_EQ(q.BytesOf(1000), taken * kFrame);
  // A member has its own share; root is not counted.
  EXPECT_TRUE(q.TakeBytes(Standing::kMember, 500, kFrame));
  for (int i = 0; i < 100; ++i)
    EXPECT_TRUE(q.TakeBytes(Standing::kRoot, 0, kFrame));
  // The others together: the users after the first fill what is left of their share.
  for (uid_t uid = 1001; q.TakeBytes(Standing::kOther, uid, kMaxRequestBytesPerUser); ++uid) {
  }
  EXPECT_FALSE(q.TakeBytes(Standing::kOther, 2000, 1));
  EXPECT_TRUE(q.TakeBytes(Standing::kMember, 501, kFrame));
  // What goes back may be taken again.
  q.GiveBytes(Standing::kOther, 1000, kFrame);
  EXPECT_EQ(q.BytesOf(1000), (taken - 1) * kFrame);
  EXPECT_TRUE(q.TakeBytes(Standing::kOther, 2000, kFrame));
  EXPECT_FALSE(q.TakeBytes(Standing::kOther, 2000, 1));
}

}  // namespace
}  // namespace scm
