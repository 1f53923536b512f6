// The clients' connections: accepting within the quota and the descriptors, reading one request
// at a time within the quota's bytes, replies, and the time-outs.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "platform/scm/daemon.h"
#include "platform/scm/secret.h"
#include "rtl/fs.h"

namespace scm {

namespace {

// One read of a request takes at most this much (on the stack, wiped after use).
constexpr size_t kReadChunk = 16 * 1024;

// The frame's length field.
constexpr size_t kFrameHead = 4;

std::string Who(const Caller& peer) {
  return peer.known ? UserName(peer.uid) : "an unknown caller";
}

}  // namespace

size_t Daemon::ClientCapacity() const {
  int64_t held = ownDescriptors_ + static_cast<int64_t>(outputs_.size());
  for (const auto& [pid, p] : processes_)
    if (p->channel >= 0) ++held;
  // A service that has no process may start: what it will keep is kept for it now.
  for (const auto& [key, s] : services_)
    if (!s->process) held += kDescriptorsPerService;
  const int64_t room = rtl::fs::DescriptorLimit() - held - kDescriptorsForWork;
  return static_cast<size_t>(std::clamp<int64_t>(room, 0, kMaxConnections));
}

void Daemon::Accept() {
  if (spareFd_ < 0) spareFd_ = open("/dev/null", O_RDONLY | O_CLOEXEC);
  for (int accepted = 0; accepted < kAcceptsPerRound; ++accepted) {
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;
      if (errno == EMFILE || errno == ENFILE) {
        if (!RefuseWithSpare()) return;
      } else if (errno == ENOBUFS || errno == ENOMEM) {
        const int error = errno;
        if (std::string left; MayLog("accept", &left))
          Log("accept: %s%s", rtl::fs::ErrorText(error).c_str(), left.c_str());
        listenPausedUntil_ = NowMs() + kAcceptRetryMs;
        return;
      }
      continue;  // that one connection failed (the peer gave up before the accept)
    }
    Caller peer = PeerOf(fd);
    const Standing standing = StandingOf(peer);
    const char* why = "";
    if (!quota_.MayConnect(standing, peer.uid, ClientCapacity(), &why)) {
      Refuse(fd);
      if (std::string left; MayLog(why, &left))
        Log("refused a connection of %s: %s%s", Who(peer).c_str(), why, left.c_str());
      continue;
    }
    auto c = std::make_unique<Client>();
    c->id = nextClient_++;
    c->fd = fd;
    c->peer = std::move(peer);
    c->standing = standing;
    c->lastActive = NowMs();
    quota_.Connected(standing, c->peer.uid);
    clients_[c->id] = std::move(c);
  }
}

void Daemon::Refuse(int fd) {
  // The socket's buffer is empty: the answer goes in at once or not at all, never blocking.
  Writer w;
  const std::string bytes = Frame(w.U32(kErrorManagerBusy).Payload());
  ssize_t n;
  do {
    n = send(fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  close(fd);
}

bool Daemon::RefuseWithSpare() {
  if (std::string left; MayLog("descriptors", &left))
    Log("out of descriptors (soft limit %lld): new connections are refused%s",
        static_cast<long long>(rtl::fs::DescriptorLimit()), left.c_str());
  int fd = -1, error = EMFILE;
  if (spareFd_ >= 0) {
    close(spareFd_);
    fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    error = errno;
    if (fd >= 0) Refuse(fd);
    spareFd_ = open("/dev/null", O_RDONLY | O_CLOEXEC);
  }
  if (spareFd_ >= 0 && (fd >= 0 || error == EAGAIN || error == EWOULDBLOCK))
    return fd >= 0;  // refused, or nothing was left waiting
  // Asking again at once would fail the same way, over and over, the connection still queued.
  listenPausedUntil_ = NowMs() + kAcceptRetryMs;
  return false;
}

void Daemon::ReadClient(Client& c) {
  const uint64_t id = c.id;
  char buf[kReadChunk];
  bool eof = false, bad = false, whole = false;
  for (;;) {
    size_t want = kFrameHead - std::min(kFrameHead, c.in.Pending());
    size_t length = 0;
    if (c.in.Announced(length)) {
      if (length > kMaxFrame) {
        bad = true;
        break;
      }
      // The request's bytes are counted before they are read: one that does not fit waits.
      if (!c.reserved) {
        if (!quota_.TakeBytes(c.standing, c.peer.uid, length)) {
          c.stalled = true;
          break;
        }
        c.reserved = true;
        c.stalled = false;
        c.reservedBytes = length;
        c.in.Reserve(kFrameHead + length);
      }
      want = kFrameHead + length - c.in.Pending();
      if (want == 0) {
        whole = true;
        break;
      }
    }
    const ssize_t n = read(c.fd, buf, std::min(want, sizeof buf));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK) eof = true;
      break;
    }
    if (n == 0) {
      eof = true;
      break;
    }
    if (c.in.Pending() == 0) c.requestBegun = NowMs();
    c.in.Append(buf, static_cast<size_t>(n));
  }
  // A request may carry a password: neither the bytes read nor the payload outlive its handling.
  explicit_bzero(buf, sizeof buf);
  if (bad) return DropClient(id);
  if (whole) {
    std::string payload;
    const WipeAtExit wipe(payload);
    c.in.Next(payload, bad);
    quota_.GiveBytes(c.standing, c.peer.uid, c.reservedBytes);
    c.reserved = false;
    c.reservedBytes = 0;
    c.requestBegun = 0;
    c.lastActive = NowMs();
    HandleRequest(c, payload);  // one request per round: the next is read in a round to come
    return;
  }
  if (eof) DropClient(id);
}

void Daemon::FlushClient(Client& c) {
  while (!c.out.empty()) {
    ssize_t n = send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
      DropClient(c.id);
      return;
    }
    c.out.erase(0, static_cast<size_t>(n));
  }
  std::string().swap(c.out);  // a large reply's room is not kept for good
  c.replyQueued = 0;
  c.lastActive = NowMs();
}

void Daemon::DropClient(uint64_t id) {
  auto it = clients_.find(id);
  if (it == clients_.end()) return;
  std::unique_ptr<Client> c = std::move(it->second);
  clients_.erase(it);
  close(c->fd);
  if (c->reserved) quota_.GiveBytes(c->standing, c->peer.uid, c->reservedBytes);
  quota_.Disconnected(c->standing, c->peer.uid);
  if (lockOwner_ == id) lockOwner_ = 0;
  for (auto& [h, handle] : c->handles) {
    if (!handle.service) continue;
    --handle.service->handles;
    MaybeRemove(*handle.service);
  }
}

int64_t Daemon::ClientDeadline(const Client& c) const {
  if (c.waiting) return 0;
  const int64_t request = int64_t(options_.requestTimeoutSec) * 1000;
  if (c.requestBegun || c.replyQueued) {
    int64_t due = INT64_MAX;
    if (c.requestBegun) due = c.requestBegun + request;
    if (c.replyQueued) due = std::min(due, c.replyQueued + request);
    return due;
  }
  return c.lastActive + int64_t(options_.idleTimeoutSec) * 1000;
}

void Daemon::ExpireClients() {
  const int64_t now = NowMs();
  std::vector<uint64_t> expired;
  for (const auto& [id, c] : clients_) {
    const int64_t due = ClientDeadline(*c);
    if (due && now >= due) expired.push_back(id);
  }
  for (uint64_t id : expired) {
    const Client& c = *clients_.at(id);
    const char* kind;
    std::string why;
    if (c.requestBegun) {
      kind = "request";
      why = "its request did not arrive whole within " +
            std::to_string(options_.requestTimeoutSec) + " s";
    } else if (c.replyQueued) {
      kind = "reply";
      why = "it did not take its reply within " + std::to_string(options_.requestTimeoutSec) + " s";
    } else {
      kind = "idle";
      why = "no request for " + std::to_string(options_.idleTimeoutSec) + " s";
    }
    if (std::string left; MayLog(kind, &left))
      Log("closed a connection of %s: %s%s", Who(c.peer).c_str(), why.c_str(), left.c_str());
    DropClient(id);
  }
}

bool Daemon::MayLog(const char* kind, std::string* left) {
  Throttle& throttle = throttles_[kind];
  const int64_t now = NowMs();
  if (now < throttle.next) {
    ++throttle.skipped;
    return false;
  }
  *left = throttle.skipped ? " (and " + std::to_string(throttle.skipped) +
                                 " more like it since the last such line)"
                           : "";
  throttle.next = now + kRefusalLogIntervalMs;
  throttle.skipped = 0;
  return true;
}

void Daemon::Reply(Client& c, const Writer& w) {
  if (c.out.empty()) c.replyQueued = NowMs();
  c.out += Frame(w.Payload());
  FlushClient(c);
}

void Daemon::ReplyError(Client& c, uint32_t error) {
  Writer w;
  w.U32(error);
  Reply(c, w);
}

void Daemon::Answer(uint64_t client, const Writer& w) {
  auto it = clients_.find(client);
  if (it == clients_.end()) return;  // it went away while waiting
  it->second->waiting = false;
  Reply(*it->second, w);
}

}  // namespace scm
