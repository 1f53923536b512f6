// Start-up, handles, options, ioctls and closing, against real loopback sockets.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "platform/win/module.h"
#include "tests/platform/wsock32/wsock_fixture.h"
#include "tests/support/wait.h"

namespace {

using SocketsTest = WsockTest;

// Every entry point listed in WSK_ENTRY_POINTS must resolve through both library names, and an
// unknown name must not.
TEST(WsockLoadTest, EveryEntryPointResolvesThroughBothLibraryNames) {
  const char* names[] = {
#define WSK_NAME(name) #name,
      WSK_ENTRY_POINTS(WSK_NAME)
#undef WSK_NAME
  };
  for (const char* dll : {"wsock32.dll", "WS2_32.DLL"}) {
    HMODULE lib = LoadLibraryA(dll);
    ASSERT_NE(lib, nullptr) << dll;
    for (const char* name : names)
      EXPECT_NE(GetProcAddress(lib, name), nullptr) << name;
    EXPECT_EQ(GetProcAddress(lib, "no_such_entry"), nullptr);
  }
}

// Every call that needs a started library, made before WSAStartup and after the last cleanup.
void ExpectNotStarted() {
  const WinsockApi& w = W();
  // Each call must fail with WSANOTINITIALISED; the error is then reset to 0 so the next call's
  // code is read on its own, not inherited.
  auto check = [&](bool failed, const char* what) {
    EXPECT_TRUE(failed) << what;
    EXPECT_EQ(w.WSAGetLastError(), WSANOTINITIALISED) << what;
    w.WSASetLastError(0);
  };
  WS_sockaddr_in sin = {};
  int len = sizeof sin;
  char buf[64];
  ULONG arg = 0;
  int on = 1;
  check(w.socket(WS_AF_INET, WS_SOCK_STREAM, 0) == INVALID_SOCKET, "socket");
  // 0x100 was never handed out, yet the error is WSANOTINITIALISED: the start-up check comes
  // before any handle check.
  check(w.closesocket(0x100) == SOCKET_ERROR, "closesocket");
  check(w.bind(0x100, reinterpret_cast<WS_sockaddr*>(&sin), len) == SOCKET_ERROR, "bind");
  check(w.connect(0x100, reinterpret_cast<WS_sockaddr*>(&sin), len) == SOCKET_ERROR, "connect");
  check(w.listen(0x100, 5) == SOCKET_ERROR, "listen");
  check(w.accept(0x100, nullptr, nullptr) == INVALID_SOCKET, "accept");
  check(w.send(0x100, "x", 1, 0) == SOCKET_ERROR, "send");
  check(w.recv(0x100, buf, 1, 0) == SOCKET_ERROR, "recv");
  check(w.setsockopt(0x100, WS_SOL_SOCKET, WS_SO_KEEPALIVE, reinterpret_cast<char*>(&on), 4) ==
            SOCKET_ERROR,
        "setsockopt");
  check(w.ioctlsocket(0x100, WS_FIONREAD, &arg) == SOCKET_ERROR, "ioctlsocket");
  check(w.WSAAsyncSelect(0x100, kWindow, kSocketMsg, FD_READ) == SOCKET_ERROR, "WSAAsyncSelect");
  check(w.WSAAsyncGetHostByName(kWindow, kLookupMsg, "localhost", buf, sizeof buf) == nullptr,
        "WSAAsyncGetHostByName");
  check(w.WSACancelAsyncRequest(reinterpret_cast<HANDLE>(1)) == SOCKET_ERROR,
        "WSACancelAsyncRequest");
  check(w.gethostbyname("localhost") == nullptr, "gethostbyname");
  check(w.gethostname(buf, sizeof buf) == SOCKET_ERROR, "gethostname");
  check(w.getservbyname("ftp", "tcp") == nullptr, "getservbyname");
  // Cleanup without start-up also fails, so the start count cannot go below zero.
  check(w.WSACleanup() == SOCKET_ERROR, "WSACleanup");
  // The byte-order and address-text helpers need no start-up.
  EXPECT_EQ(w.htons(0x1234), 0x3412);
  // inet_addr gives the address in network order, the same value htonl makes of 0x01020304.
  EXPECT_EQ(w.inet_addr("1.2.3.4"), w.htonl(0x01020304));
}

TEST(WsockStartupTest, CallsNeedAStartedLibrary) {
  W().SetHost(nullptr);
  ExpectNotStarted();
  WSADATA data;
  // Two start-ups count two, so the first cleanup below still leaves the library started and
  // socket works.
  ASSERT_EQ(W().WSAStartup(MAKEWORD(1, 1), &data), 0);
  ASSERT_EQ(W().WSAStartup(MAKEWORD(2, 2), &data), 0);
  // Counted: the first cleanup leaves the library started.
  ASSERT_EQ(W().WSACleanup(), 0);
  SOCKET s = W().socket(WS_AF_INET, WS_SOCK_STREAM, 0);
  ASSERT_NE(s, INVALID_SOCKET);
  // The last cleanup closes what is left.
  ASSERT_EQ(W().WSACleanup(), 0);
  ExpectNotStarted();
  ASSERT_EQ(W().WSAStartup(MAKEWORD(1, 1), &data), 0);
  // After a restart the handle from before cleanup no longer names a socket.
  EXPECT_EQ(W().closesocket(s), SOCKET_ERROR);
  EXPECT_EQ(W().WSAGetLastError(), WSAENOTSOCK);
  ASSERT_EQ(W().WSACleanup(), 0);
}

// MAKEWORD(major, minor): 1.0 up to 2.2 are granted as asked; 2.9 and 3.0 are lowered to 2.2, the
// highest; 0.9 is refused with WSAVERNOTSUPPORTED.
TEST(WsockStartupTest, VersionsAndStartupRecord) {
  struct Case {
    WORD asked;
    int result;
    WORD granted;
  } cases[] = {
      {MAKEWORD(1, 1), 0, MAKEWORD(1, 1)},     {MAKEWORD(1, 0), 0, MAKEWORD(1, 0)},
      {MAKEWORD(2, 0), 0, MAKEWORD(2, 0)},     {MAKEWORD(2, 2), 0, MAKEWORD(2, 2)},
      {MAKEWORD(2, 9), 0, MAKEWORD(2, 2)},     {MAKEWORD(3, 0), 0, MAKEWORD(2, 2)},
      {MAKEWORD(0, 9), WSAVERNOTSUPPORTED, 0},
  };
  for (const Case& c : cases) {
    WSADATA data;
    // The 0x55 fill makes a field left unwritten stand out: wVersion would read 0x5555 and
    // szDescription would lack its NUL.
    std::memset(&data, 0x55, sizeof data);
    ASSERT_EQ(W().WSAStartup(c.asked, &data), c.result) << std::hex << c.asked;
    // A refused start-up is not counted, so there is nothing to clean up.
    if (c.result != 0) continue;
    EXPECT_EQ(data.wVersion, c.granted) << std::hex << c.asked;
    EXPECT_EQ(data.wHighVersion, MAKEWORD(2, 2));
    EXPECT_GT(data.iMaxSockets, 0);
    EXPECT_GT(data.iMaxUdpDg, 0);
    EXPECT_GT(std::strlen(data.szDescription), 0u);
    EXPECT_LE(std::strlen(data.szDescription), static_cast<size_t>(WSADESCRIPTION_LEN));
    ASSERT_EQ(W().WSACleanup(), 0);
  }
  // A null record is refused with WSAEFAULT and not counted, so the cleanup after it fails.
  EXPECT_EQ(W().WSAStartup(MAKEWORD(1, 1), nullptr), WSAEFAULT);
  EXPECT_EQ(W().WSACleanup(), SOCKET_ERROR);
}

TEST_F(SocketsTest, HandlesAreNeverReused) {
  std::set<SOCKET> seen;
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 50; ++i) {
      // Odd i makes a stream socket, even i a datagram socket, so both kinds draw from one handle
      // sequence; 0 is never a handle.
      SOCKET s = W().socket(WS_AF_INET, i % 2 ? WS_SOCK_STREAM : WS_SOCK_DGRAM, 0);
      ASSERT_NE(s, INVALID_SOCKET);
      EXPECT_NE(s, 0u);
      EXPECT_TRUE(seen.insert(s).second) << "handle " << s << " came back";
      ASSERT_EQ(W().closesocket(s), 0);
      // A second close of the same handle fails with WSAENOTSOCK rather than reaching another
      // socket.
      EXPECT_EQ(W().closesocket(s), SOCKET_ERROR);
      EXPECT_EQ(W().WSAGetLastError(), WSAENOTSOCK);
    }
    // Not even across a restart of the library.
    ASSERT_EQ(W().WSACleanup(), 0);
    WSADATA data;
    ASSERT_EQ(W().WSAStartup(MAKEWORD(1, 1), &data), 0);
  }
}

TEST_F(SocketsTest, SocketRefusesOtherFamiliesAndTypes) {
  constexpr int kInet6 = 23;  // AF_INET6 in Winsock
  EXPECT_EQ(W().socket(kInet6, WS_SOCK_STREAM, 0), INVALID_SOCKET);
  EXPECT_EQ(W().WSAGetLastError(), WSAEAFNOSUPPORT);
  EXPECT_EQ(W().socket(WS_AF_INET, 5, 0), INVALID_SOCKET);
  EXPECT_EQ(W().WSAGetLastError(), WSAESOCKTNOSUPPORT);
  // A stream socket asking for the UDP protocol is refused with WSAEPROTONOSUPPORT.
  EXPECT_EQ(W().socket(WS_AF_INET, WS_SOCK_STREAM, WS_IPPROTO_UDP), INVALID_SOCKET);
  EXPECT_EQ(W().WSAGetLastError(), WSAEPROTONOSUPPORT);
}

TEST_F(SocketsTest, CallsOnWrongStatesGiveWinsockCodes) {
  SOCKET s = W().socket(WS_AF_INET, WS_SOCK_STREAM, 0);
  char buf[4];
  WS_sockaddr_in sin{};
  int len = sizeof sin;
  // A fresh stream socket, neither bound nor connected: listen, accept and getsockname give
  // WSAEINVAL; send, recv, getpeername and shutdown give WSAENOTCONN.
  EXPECT_EQ(W().listen(s, 5), SOCKET_ERROR) << "listen before bind";
  EXPECT_EQ(W().WSAGetLastError(), WSAEINVAL);
  EXPECT_EQ(W().accept(s, nullptr, nullptr), INVALID_SOCKET);
  EXPECT_EQ(W().WSAGetLastError(), WSAEINVAL);
  EXPECT_EQ(W().send(s, "x", 1, 0), SOCKET_ERROR);
  EXPECT_EQ(W().WSAGetLastError(), WSAENOTCONN);
  EXPECT_EQ(W().recv(s, buf, sizeof buf, 0), SOCKET_ERROR);
  EXPECT_EQ(W().WSAGetLastError(), WSAENOTCONN);
  EXPECT_EQ(W().getsockname(s, reinterpret_cast<WS_sockaddr*>(&sin), &len), SOCKET_ERROR);
  EXPECT_EQ(W().WSAGetLastError(), WSAEINVAL);
  EXPECT_EQ(W().getpeername(s, reinterpret_cast<WS_sockaddr*>(&sin), &len), SOCKET_ERROR);
  EXPECT_EQ(W().WSAGetLastError(), WSAENOTCONN);
  EXPECT_EQ(W().shutdown(s, SD_SEND), SOCKET_ERROR);
  EXPECT_EQ(W().WSAGetLastError(), WSAENOTCONN);
  // With 8 bytes, shorter than a sockaddr_in, the result is WSAEFAULT even though sin_family is
  // still 0: the length is checked before the family.
  len = 8;
  EXPECT_EQ(W().bind(s, reinterpret_cast<WS_sockaddr*>(&sin), len), SOCKET_ERROR);
  EXPECT_EQ(W().WSAGetLastError(), WSAEFAULT);
  // With the full length, family 23 is refused with WSAEAFNOSUPPORT.
  sin.sin_family = 23;
  EXPECT_EQ(W().bind(s, reinterpret_cast<WS_sockaddr*>(&sin), sizeof sin), SOCKET_ERROR);
  EXPECT_EQ(W().WSAGetLastError(), WSAEAFNOSUPPORT);
  // A flags value send does not support gives WSAEOPNOTSUPP.
  EXPECT_EQ(W().send(s, "x", 1, 0x40), SOCKET_ERROR);
  EXPECT_EQ(W().WSAGetLastError(), WSAEOPNOTSUPP);
}

TEST_F(SocketsTest, ConnectedPairExchangesDataAndNamesBothEnds) {
  SOCKET client, server;
  Pair(&client, &server);
  WS_sockaddr_in mine{}, theirs{};
  int len = sizeof mine;
  ASSERT_EQ(W().getsockname(client, reinterpret_cast<WS_sockaddr*>(&mine), &len), 0);
  len = sizeof theirs;
  ASSERT_EQ(W().getpeername(server, reinterpret_cast<WS_sockaddr*>(&theirs), &len), 0);
  EXPECT_EQ(len, static_cast<int>(sizeof theirs));
  // The port the client holds is the one the server sees as its peer, and the peer address is
  // loopback.
  EXPECT_EQ(mine.sin_port, theirs.sin_port);
  EXPECT_STREQ(W().inet_ntoa(theirs.sin_addr), "127.0.0.1");
  WS_sockaddr_in small{};
  // A length of 8 is too short for a sockaddr_in, so getpeername fails with WSAEFAULT.
  len = 8;
  EXPECT_EQ(W().getpeername(server, reinterpret_cast<WS_sockaddr*>(&small), &len), SOCKET_ERROR);
  EXPECT_EQ(W().WSAGetLastError(), WSAEFAULT);
}

// Options: Winsock numbers in, the same meaning read back.
struct OptionCase {
  const char* name;
  int type;
  int level, option;
  int set;       // value written
  int expected;  // value read back; -1: at least `set`
};

// Lets the test framework print a parameter by its name in failure messages.
void PrintTo(const OptionCase& c, std::ostream* os) {
  *os << c.name;
}

class OptionTest : public WsockTest, public ::testing::WithParamInterface<OptionCase> {};

TEST_P(OptionTest, SetThenGet) {
  const OptionCase& c = GetParam();
  SOCKET s = W().socket(WS_AF_INET, c.type, 0);
  ASSERT_NE(s, INVALID_SOCKET);
  ASSERT_EQ(W().setsockopt(s, c.level, c.option, reinterpret_cast<const char*>(&c.set), 4), 0)
      << W().WSAGetLastError();
  // The -12345 preset shows a value that was never written; the length must come back as 4.
  int value = -12345, len = sizeof value;
  ASSERT_EQ(W().getsockopt(s, c.level, c.option, reinterpret_cast<char*>(&value), &len), 0)
      << W().WSAGetLastError();
  EXPECT_EQ(len, 4);
  // Buffer sizes may come back larger than asked, so those rows only need at least `set`.
  if (c.expected == -1) {
    EXPECT_GE(value, c.set);
  } else {
    EXPECT_EQ(value, c.expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Winsock, OptionTest,
    ::testing::Values(
        OptionCase{"ReuseAddrOn", WS_SOCK_DGRAM, WS_SOL_SOCKET, WS_SO_REUSEADDR, 1, 1},
        OptionCase{"KeepAliveOn", WS_SOCK_STREAM, WS_SOL_SOCKET, WS_SO_KEEPALIVE, 1, 1},
        OptionCase{"KeepAliveOff", WS_SOCK_STREAM, WS_SOL_SOCKET, WS_SO_KEEPALIVE, 0, 0},
        OptionCase{"Broadcast", WS_SOCK_DGRAM, WS_SOL_SOCKET, WS_SO_BROADCAST, 1, 1},
        OptionCase{"OobInline", WS_SOCK_STREAM, WS_SOL_SOCKET, WS_SO_OOBINLINE, 1, 1},
        OptionCase{"SendBuffer", WS_SOCK_STREAM, WS_SOL_SOCKET, WS_SO_SNDBUF, 65536, -1},
        OptionCase{"ReceiveBuffer", WS_SOCK_STREAM, WS_SOL_SOCKET, WS_SO_RCVBUF, 65536, -1},
        OptionCase{"NoDelay", WS_SOCK_STREAM, WS_IPPROTO_TCP, WS_TCP_NODELAY, 1, 1},
        OptionCase{"MulticastTtl", WS_SOCK_DGRAM, WS_IPPROTO_IP, WS_IP_MULTICAST_TTL, 5, 5},
        OptionCase{"MulticastLoopOff", WS_SOCK_DGRAM, WS_IPPROTO_IP, WS_IP_MULTICAST_LOOP, 0, 0},
        OptionCase{"Ttl", WS_SOCK_DGRAM, WS_IPPROTO_IP, WS_IP_TTL, 33, 33},
        OptionCase{"DontLinger", WS_SOCK_STREAM, WS_SOL_SOCKET, WS_SO_DONTLINGER, 1, 1}),
    [](const auto& info) { return info.param.name; });

// SO_TYPE reports the Winsock type number and SO_ERROR is 0 on a fresh socket; writing SO_TYPE is
// refused with WSAENOPROTOOPT.
TEST_F(SocketsTest, OptionsThatAreOnlyRead) {
  SOCKET stream = W().socket(WS_AF_INET, WS_SOCK_STREAM, 0);
  SOCKET dgram = W().socket(WS_AF_INET, WS_SOCK_DGRAM, 0);
  int value = -1, len = sizeof value;
  ASSERT_EQ(
      W().getsockopt(stream, WS_SOL_SOCKET, WS_SO_TYPE, reinterpret_cast<char*>(&value), &len), 0);
  EXPECT_EQ(value, WS_SOCK_STREAM);
  ASSERT_EQ(W().getsockopt(dgram, WS_SOL_SOCKET, WS_SO_TYPE, reinterpret_cast<char*>(&value), &len),
            0);
  EXPECT_EQ(value, WS_SOCK_DGRAM);
  ASSERT_EQ(
      W().getsockopt(stream, WS_SOL_SOCKET, WS_SO_ERROR, reinterpret_cast<char*>(&value), &len), 0);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(W().setsockopt(stream, WS_SOL_SOCKET, WS_SO_TYPE, reinterpret_cast<char*>(&value), 4),
            SOCKET_ERROR);
  EXPECT_EQ(W().WSAGetLastError(), WSAENOPROTOOPT);

  // Unknown options and levels, and too small a value.
  struct {
    int level, option;
  } unknown[] = {{WS_SOL_SOCKET, 0x7777}, {WS_IPPROTO_TCP, 2}, {0x1234, WS_SO_REUSEADDR}};
  for (auto u : unknown) {
    len = sizeof value;
    EXPECT_EQ(W().setsockopt(stream, u.level, u.option, reinterpret_cast<char*>(&value), 4),
              SOCKET_ERROR);
    EXPECT_EQ(W().WSAGetLastError(), WSAENOPROTOOPT);
    EXPECT_EQ(W().getsockopt(stream, u.level, u.option, reinterpret_cast<char*>(&value), &len),
              SOCKET_ERROR);
    EXPECT_EQ(W().WSAGetLastError(), WSAENOPROTOOPT);
  }
  // A 2-byte value is shorter than the 4-byte int, so both directions fail with WSAEFAULT.
  len = 2;
  EXPECT_EQ(
      W().getsockopt(stream, WS_SOL_SOCKET, WS_SO_KEEPALIVE, reinterpret_cast<char*>(&value), &len),
      SOCKET_ERROR);
  EXPECT_EQ(W().WSAGetLastError(), WSAEFAULT);
  EXPECT_EQ(
      W().setsockopt(stream, WS_SOL_SOCKET, WS_SO_KEEPALIVE, reinterpret_cast<char*>(&value), 2),
      SOCKET_ERROR);
  EXPECT_EQ(W().WSAGetLastError(), WSAEFAULT);
}

// The library's own option: how many connections wait in a listener's queue.
TEST_F(SocketsTest, TheAcceptQueueIsCountedOnAListenerOnly) {
  USHORT port = 0;
  SOCKET listener = Listener(&port);
  // Returns the queue length, or the negated error code when getsockopt fails, so one comparison
  // checks either; a non-listener gives -WSAEINVAL.
  auto waiting = [&](SOCKET s) {
    int value = -1, len = sizeof value;
    return W().getsockopt(s, WS_SOL_SOCKET, WS_SO_ACCEPTQUEUE, reinterpret_cast<char*>(&value),
                          &len) == 0
               ? value
               : -W().WSAGetLastError();
  };
  EXPECT_EQ(waiting(listener), 0);
  SOCKET clients[3];
  for (SOCKET& c : clients)
    c = StartConnect(port);
  // Connections reach the queue asynchronously, so the count of 3 is polled for.
  EXPECT_TRUE(testsupport::WaitFor([&] { return waiting(listener) == 3; })) << waiting(listener);
  SOCKET server = W().accept(listener, nullptr, nullptr);
  ASSERT_NE(server, INVALID_SOCKET);
  // Each accept takes one connection off the queue: 3 becomes 2.
  EXPECT_EQ(waiting(listener), 2);
  // Not a listener: a connection, a socket never listening, a datagram socket.
  EXPECT_EQ(waiting(server), -WSAEINVAL);
  EXPECT_EQ(waiting(W().socket(WS_AF_INET, WS_SOCK_STREAM, 0)), -WSAEINVAL);
  EXPECT_EQ(waiting(W().socket(WS_AF_INET, WS_SOCK_DGRAM, 0)), -WSAEINVAL);
  int value = 1;
  // The count can only be read: writing it is refused with WSAENOPROTOOPT.
  EXPECT_EQ(W().setsockopt(listener, WS_SOL_SOCKET, WS_SO_ACCEPTQUEUE,
                           reinterpret_cast<char*>(&value), sizeof value),
            SOCKET_ERROR);
  EXPECT_EQ(W().WSAGetLastError(), WSAENOPROTOOPT);
  for (SOCKET c : clients)
    W().closesocket(c);
}

TEST_F(SocketsTest, MulticastInterfaceTakesAnAddress) {
  SOCKET s = W().socket(WS_AF_INET, WS_SOCK_DGRAM, 0);
  // The interface is given as an address in network order and must come back unchanged.
  WS_in_addr in{W().inet_addr("127.0.0.1")};
  ASSERT_EQ(
      W().setsockopt(s, WS_IPPROTO_IP, WS_IP_MULTICAST_IF, reinterpret_cast<char*>(&in), sizeof in),
      0)
      << W().WSAGetLastError();
  WS_in_addr out{0};
  int len = sizeof out;
  ASSERT_EQ(
      W().getsockopt(s, WS_IPPROTO_IP, WS_IP_MULTICAST_IF, reinterpret_cast<char*>(&out), &len), 0);
  EXPECT_EQ(out.s_addr, in.s_addr);
}

// After bind, with no setsockopt call, a stream socket reports SO_REUSEADDR on and a datagram
// socket reports it off; port 0 lets the system choose.
TEST_F(SocketsTest, StreamBindReusesAddressDatagramBindDoesNot) {
  for (int type : {WS_SOCK_STREAM, WS_SOCK_DGRAM}) {
    SOCKET s = W().socket(WS_AF_INET, type, 0);
    WS_sockaddr_in sin = Loopback(0);
    ASSERT_EQ(W().bind(s, reinterpret_cast<WS_sockaddr*>(&sin), sizeof sin), 0);
    int value = -1, len = sizeof value;
    ASSERT_EQ(
        W().getsockopt(s, WS_SOL_SOCKET, WS_SO_REUSEADDR, reinterpret_cast<char*>(&value), &len),
        0);
    EXPECT_EQ(value != 0, type == WS_SOCK_STREAM) << "type " << type;
  }
}

TEST_F(SocketsTest, LingerIsKeptAndReportedBack) {
  SOCKET s = W().socket(WS_AF_INET, WS_SOCK_STREAM, 0);
  // On with 300 s, on with 0 s, and off: each must read back exactly as written.
  for (WS_linger l : {WS_linger{1, 300}, WS_linger{1, 0}, WS_linger{0, 0}}) {
    ASSERT_EQ(W().setsockopt(s, WS_SOL_SOCKET, WS_SO_LINGER, reinterpret_cast<char*>(&l), sizeof l),
              0);
    // The 9, 9 preset shows a field that was never written; the reported length is 4.
    WS_linger out{9, 9};
    int len = sizeof out;
    ASSERT_EQ(W().getsockopt(s, WS_SOL_SOCKET, WS_SO_LINGER, reinterpret_cast<char*>(&out), &len),
              0);
    EXPECT_EQ(len, 4);
    EXPECT_EQ(out.l_onoff, l.l_onoff);
    EXPECT_EQ(out.l_linger, l.l_linger);
  }
}

// A connection whose peer does not read, a full send buffer, and linger (on, 300): closesocket
// returns without waiting for the peer, and the kernel still delivers every byte and a FIN.
TEST_F(SocketsTest, CloseWithPositiveLingerReturnsAtOnceAndStillDeliversEverything) {
  SOCKET client, server;
  Pair(&client, &server);
  Select(server, FD_READ | FD_CLOSE);
  int lastError;
  // sent is the byte count the server must later read in full after the close.
  size_t sent = Fill(client, &lastError);
  ASSERT_GT(sent, 0u);
  WS_linger l{1, 300};
  ASSERT_EQ(
      W().setsockopt(client, WS_SOL_SOCKET, WS_SO_LINGER, reinterpret_cast<char*>(&l), sizeof l),
      0);

  // Were the kernel given the 300 s, close() would sit there until the peer read everything.
  auto result = std::make_shared<std::promise<int>>();
  std::future<int> closing = result->get_future();
  std::thread([result, client] { result->set_value(W().closesocket(client)); }).detach();
  // A call still running after 60 s counts as blocked.
  if (closing.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    // The blocked call holds the library; nothing after it could run.
    ADD_FAILURE() << "closesocket blocked";
    // _Exit skips stdio flushing and exit handlers, so output is flushed first or the failure
    // message could be lost.
    std::fflush(nullptr);
    std::_Exit(1);
  }
  EXPECT_EQ(closing.get(), 0);

  // The server reads every byte sent before the close.
  EXPECT_EQ(Drain(server, sent), sent);
  auto closed = host_.WaitFor(SocketEvent(server, FD_CLOSE));
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(closed[0].Error(), 0) << "a graceful close, not a reset";
}

// The TIME_WAIT entries of `port` in /proc/net/tcp (state 06).
int TimeWaitCount(USHORT port) {
  std::ifstream in("/proc/net/tcp");
  std::string line;
  char local[16];
  std::snprintf(local, sizeof local, ":%04X ", port);
  int n = 0;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, localAddr, remoteAddr, state;
    fields >> slot >> localAddr >> remoteAddr >> state;
    if ((localAddr + " ").find(local) != std::string::npos && state == "06") ++n;
  }
  return n;
}

// A new listener may bind a port whose old connection is in TIME_WAIT, but a second bind while
// that listener is live fails with WSAEADDRINUSE.
TEST_F(SocketsTest, RestartedListenerRebindsPastTimeWaitButNotPastALiveListener) {
  USHORT port;
  SOCKET listener = Listener(&port);
  Select(listener, FD_ACCEPT);
  SOCKET client = StartConnect(port);
  ASSERT_EQ(host_.WaitFor(SocketEvent(listener, FD_ACCEPT)).size(), 1u);
  SOCKET server = W().accept(listener, nullptr, nullptr);
  ASSERT_NE(server, INVALID_SOCKET);
  Select(client, FD_CLOSE);
  // The server closes first, so its side of the connection ends in TIME_WAIT.
  ASSERT_EQ(W().closesocket(server), 0);
  ASSERT_EQ(host_.WaitFor(SocketEvent(client, FD_CLOSE)).size(), 1u);
  ASSERT_EQ(W().closesocket(client), 0);
  ASSERT_EQ(W().closesocket(listener), 0);
  // With no TIME_WAIT entry visible the rebind would prove nothing, so the test is skipped.
  if (!testsupport::WaitFor([&] { return TimeWaitCount(port) > 0; }))
    GTEST_SKIP() << "this system shows no TIME_WAIT entries";

  SOCKET again = W().socket(WS_AF_INET, WS_SOCK_STREAM, 0);
  WS_sockaddr_in sin = Loopback(port);
  ASSERT_EQ(W().bind(again, reinterpret_cast<WS_sockaddr*>(&sin), sizeof sin), 0)
      << W().WSAGetLastError();
  ASSERT_EQ(W().listen(again, 5), 0);

  SOCKET second = W().socket(WS_AF_INET, WS_SOCK_STREAM, 0);
  EXPECT_EQ(W().bind(second, reinterpret_cast<WS_sockaddr*>(&sin), sizeof sin), SOCKET_ERROR);
  EXPECT_EQ(W().WSAGetLastError(), WSAEADDRINUSE);
}

TEST_F(SocketsTest, ChildProcessesInheritNoSocket) {
  SOCKET client, server;
  Pair(&client, &server);
  Select(server, FD_READ);  // the poller's descriptors exist too
  SOCKET dgram = W().socket(WS_AF_INET, WS_SOCK_DGRAM, 0);
  ASSERT_NE(dgram, INVALID_SOCKET);

  int out[2];
  // The pipe is close-on-exec so only its dup2 copy on fd 1 reaches ls; dup2 clears that flag on
  // the new descriptor.
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(out[1], 1);
    // _exit rather than exit keeps a failed exec from running the parent's exit handlers in the
    // child.
    execl("/bin/sh", "sh", "-c", "ls -l /proc/self/fd/", static_cast<char*>(nullptr));
    _exit(127);
  }
  // The parent closes its write end so read sees end of file once the child exits.
  close(out[1]);
  std::string listing;
  char buf[512];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;)
    listing.append(buf, n);
  close(out[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << listing;
  EXPECT_NE(listing.find("/proc/"), std::string::npos) << listing;  // ls saw its own fds
  // Neither a socket nor the poller's epoll descriptor may show up among the child's descriptors.
  EXPECT_EQ(listing.find("socket:"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("eventpoll"), std::string::npos) << listing;
}

TEST_F(SocketsTest, IoctlsReportPendingBytesAndRefuseBlockingMode) {
  SOCKET client, server;
  Pair(&client, &server);
  Select(server, FD_READ);
  // Five bytes sent and waited for: FIONREAD must report exactly 5 pending.
  ASSERT_EQ(W().send(client, "12345", 5, 0), 5);
  ASSERT_EQ(host_.WaitFor(SocketEvent(server, FD_READ)).size(), 1u);
  ULONG pending = 0;
  ASSERT_EQ(W().ioctlsocket(server, WS_FIONREAD, &pending), 0);
  EXPECT_EQ(pending, 5u);
  ULONG atMark = 0;
  ASSERT_EQ(W().ioctlsocket(server, WS_SIOCATMARK, &atMark), 0);
  EXPECT_EQ(atMark, 1u) << "no urgent data waits";

  ULONG mode = 1;
  // Non-blocking mode is accepted, but blocking mode is refused with WSAEINVAL while the socket is
  // under WSAAsyncSelect.
  EXPECT_EQ(W().ioctlsocket(server, WS_FIONBIO, &mode), 0);
  mode = 0;
  EXPECT_EQ(W().ioctlsocket(server, WS_FIONBIO, &mode), SOCKET_ERROR);
  EXPECT_EQ(W().WSAGetLastError(), WSAEINVAL) << "blocking mode under WSAAsyncSelect";
  // An unknown ioctl code gives WSAEINVAL; a null argument gives WSAEFAULT.
  EXPECT_EQ(W().ioctlsocket(server, 0x12345, &mode), SOCKET_ERROR);
  EXPECT_EQ(W().WSAGetLastError(), WSAEINVAL);
  EXPECT_EQ(W().ioctlsocket(server, WS_FIONREAD, nullptr), SOCKET_ERROR);
  EXPECT_EQ(W().WSAGetLastError(), WSAEFAULT);

  // The same through WSAIoctl.
  ULONG outValue = 0;
  DWORD returned = 0;
  // WSAIoctl with FIONREAD gives the same 5 and reports the ULONG's size as the bytes returned.
  ASSERT_EQ(W().WSAIoctl(server, static_cast<DWORD>(WS_FIONREAD), nullptr, 0, &outValue,
                         sizeof outValue, &returned, nullptr, nullptr),
            0);
  EXPECT_EQ(outValue, 5u);
  EXPECT_EQ(returned, sizeof outValue);
}

TEST_F(SocketsTest, KeepAliveValuesSwitchKeepAliveAndReceiveAllIsRefused) {
  SOCKET client, server;
  Pair(&client, &server);
  auto keepAlive = [&] {
    int value = -1, len = sizeof value;
    EXPECT_EQ(W().getsockopt(client, WS_SOL_SOCKET, WS_SO_KEEPALIVE,
                             reinterpret_cast<char*>(&value), &len),
              0);
    return value;
  };
  char out[12];
  DWORD returned = 99;
  // Switched on, with 30000 ms idle time and 1000 ms interval; the call writes no output, so
  // returned drops from 99 to 0.
  tcp_keepalive on{1, 30000, 1000};
  ASSERT_EQ(W().WSAIoctl(client, SIO_KEEPALIVE_VALS, &on, sizeof on, out, sizeof out, &returned,
                         nullptr, nullptr),
            0)
      << W().WSAGetLastError();
  EXPECT_EQ(returned, 0u);
  EXPECT_EQ(keepAlive(), 1);
  // onoff 0 switches SO_KEEPALIVE off again.
  tcp_keepalive off{0, 30000, 1000};
  ASSERT_EQ(W().WSAIoctl(client, SIO_KEEPALIVE_VALS, &off, sizeof off, out, sizeof out, &returned,
                         nullptr, nullptr),
            0);
  EXPECT_EQ(keepAlive(), 0);
  // An 8-byte input is shorter than tcp_keepalive, so the call fails with WSAEFAULT.
  EXPECT_EQ(W().WSAIoctl(client, SIO_KEEPALIVE_VALS, &on, 8, out, sizeof out, &returned, nullptr,
                         nullptr),
            SOCKET_ERROR);
  EXPECT_EQ(W().WSAGetLastError(), WSAEFAULT);

  // SIO_RCVALL is refused with WSAEOPNOTSUPP, while an unknown code gives WSAEINVAL.
  ULONG one = 1;
  EXPECT_EQ(
      W().WSAIoctl(client, SIO_RCVALL, &one, sizeof one, nullptr, 0, &returned, nullptr, nullptr),
      SOCKET_ERROR);
  EXPECT_EQ(W().WSAGetLastError(), WSAEOPNOTSUPP);
  EXPECT_EQ(W().WSAIoctl(client, 0x98000099, nullptr, 0, nullptr, 0, &returned, nullptr, nullptr),
            SOCKET_ERROR);
  EXPECT_EQ(W().WSAGetLastError(), WSAEINVAL);
}

TEST_F(SocketsTest, TheLastErrorBelongsToTheCallingThread) {
  // A new thread starts with error 0, and its own WSAENOTSOCK leaves this thread's WSAEINTR
  // untouched.
  W().WSASetLastError(WSAEINTR);
  std::thread([] {
    EXPECT_EQ(W().WSAGetLastError(), 0);
    EXPECT_EQ(W().closesocket(0x1), SOCKET_ERROR);
    EXPECT_EQ(W().WSAGetLastError(), WSAENOTSOCK);
  }).join();
  EXPECT_EQ(W().WSAGetLastError(), WSAEINTR);
}

}  // namespace
