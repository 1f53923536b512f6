// A client of scmd in the raw protocol for the tests of platform/scm: one connection, one
// request at a time, and the configuration of a service that runs a given program. Belongs to
// one test thread.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

#include "platform/scm/access.h"
#include "platform/scm/client.h"
#include "platform/scm/protocol.h"

namespace scm {

// A raw client: one connection, one request at a time.
class RawClient {
 public:
  explicit RawClient(const std::string& dir) {
    uint32_t err;
    c_ = Connection::Open(dir, &err);
    if (!c_) throw std::runtime_error("cannot connect: " + std::to_string(err));
  }

  // Sends a request and returns the reply's error; `rest` reads what follows it.
  uint32_t Call(const Writer& w, std::string* rest = nullptr) {
    std::string reply;
    if (!c_->Call(w.Payload(), reply)) return 0xDEAD;
    Reader r(reply);
    uint32_t err = 0xBAD;
    r.U32(err);
    if (rest) *rest = reply.substr(4);
    return err;
  }

  // Calls that answer with a handle: {error, handle}.
  std::pair<uint32_t, uint32_t> WithHandle(const Writer& w) {
    std::string rest;
    uint32_t err = Call(w, &rest), h = 0;
    if (!err) Reader(rest).U32(h);
    return {err, h};
  }

  std::pair<uint32_t, uint32_t> OpenManager(uint32_t access) {
    return WithHandle(Request(Op::kOpenManager).U32(access));
  }
  std::pair<uint32_t, uint32_t> OpenService(uint32_t manager, const std::string& name,
                                            uint32_t access) {
    return WithHandle(Request(Op::kOpenService).U32(manager).Str(name).U32(access));
  }
  std::pair<uint32_t, uint32_t> Create(uint32_t manager, const ServiceConfig& c,
                                       const std::string& password = "") {
    return WithHandle(
        Request(Op::kCreateService).U32(manager).U32(kServiceAllAccess).Config(c).Str(password));
  }
  uint32_t Start(uint32_t service) {
    return Call(Request(Op::kStartService).U32(service).Strs({}));
  }
  ServiceStatus Status(uint32_t service) {
    std::string rest;
    ServiceStatus s;
    if (Call(Request(Op::kQueryStatus).U32(service), &rest) == 0) Reader(rest).Status(s);
    return s;
  }
  Connection& connection() { return *c_; }

 private:
  std::unique_ptr<Connection> c_;
};

inline ServiceConfig Config(const std::string& name, const std::string& path) {
  ServiceConfig c;
  c.name = name;
  c.binaryPathName = path;
  return c;
}

}  // namespace scm
