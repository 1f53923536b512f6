/*
 * An asynchronous socket component driven by window messages. A hidden window receives the
 * library's select notifications, the host lookup answers and the requests the object posts to
 * itself. WindowProcedure passes them through GuardedWndProc and WndProc to per-event handlers
 * that fire the On callbacks. Connect and Listen resolve the endpoint, open the handle, set
 * options and register the events with WSAAsyncSelect, while ChangeState reports each real change
 * of state. Outgoing bytes wait in a queue of TBuffer chunks under one process-wide recursive
 * mutex, and TryToSend drains it on each write event. Flush and WaitForClose pump messages until
 * their condition holds. Close and Abort end in InternalClose, whose ResetDefaults readies the
 * object for a new connection. The shared FAlive flag lets a running loop see that a message it
 * handled deleted the object.
 */
#include "net/socket/asyncsocket.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "rtl/cp932.h"

namespace {

// Event masks per role: a connecting socket takes all five events, an adopted handle read, write
// and close, a stream listener accept and close, a datagram or raw listener all but connect; the
// trailing numbers are the sums of the flags.
constexpr LONG kConnectMask = FD_READ | FD_WRITE | FD_ACCEPT | FD_CONNECT | FD_CLOSE;  // 59
constexpr LONG kAdoptedMask = FD_READ | FD_WRITE | FD_CLOSE;                           // 35
constexpr LONG kListenStreamMask = FD_ACCEPT | FD_CLOSE;                               // 40
constexpr LONG kListenOtherMask = FD_READ | FD_WRITE | FD_ACCEPT | FD_CLOSE;           // 43
// Every address given to the library here is the IPv4 form, so this one length serves every call.
constexpr int kSockAddrLen = sizeof(WS_sockaddr_in);

std::string Hex8(const void* p) {
  char buf[17];
  // Only the low 32 bits of the pointer are printed; the text serves as a tag in log lines.
  std::snprintf(buf, sizeof buf, "%08X", static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)));
  return buf;
}

WS_sockaddr* AsAddr(WS_sockaddr_in* a) {
  return reinterpret_cast<WS_sockaddr*>(a);
}

}  // namespace

std::recursive_mutex& SendQueueLock() {
  // Allocated once and never freed, so it outlives static destruction; every socket's send queue
  // shares it.
  static auto* m = new std::recursive_mutex;
  return *m;
}

// ---- TBuffer ----

TBuffer::TBuffer(int size) {
  SetBufSize(size);
}

void TBuffer::SetBufSize(int size) {
  // A size of zero or less becomes 1514; asking for the current size keeps the buffer as it is.
  if (size <= 0) size = 1514;
  if (size == FBufSize) return;
  std::unique_ptr<char[]> fresh(new char[size]);
  // Old bytes are copied only while unread bytes exist, and at most as many as the new size holds.
  if (FWrCount > FRdCount) std::memcpy(fresh.get(), FBuf.get(), std::min(FWrCount, size));
  FBuf = std::move(fresh);
  FBufSize = size;
}

int TBuffer::Write(const void* data, int len) {
  // Writes only at the end: returns how many bytes fit, 0 once full, which makes AppendToSendQueue
  // start a new chunk. Example: size 1514, 1500 written, len 100 gives 14.
  int n = std::min(len, FBufSize - FWrCount);
  if (n <= 0) return 0;
  std::memcpy(FBuf.get() + FWrCount, data, n);
  FWrCount += n;
  return n;
}

const char* TBuffer::Peek(int& len) const {
  len = FWrCount - FRdCount;
  // Unread bytes lie between the read and write counts; null when none are left.
  return len > 0 ? FBuf.get() + FRdCount : nullptr;
}

int TBuffer::Remove(int len) {
  // Clamped to the unread count. Example: 10 written, Remove(4) moves the read count to 4, then
  // Remove(100) removes 6 and resets both counts to 0 so the space is reused from the start.
  int n = std::max(0, std::min(len, FWrCount - FRdCount));
  FRdCount += n;
  if (FRdCount >= FWrCount) FRdCount = FWrCount = 0;
  return n;
}

// ---- construction and the hidden window ----

TCustomAsyncSocket::TCustomAsyncSocket(rtl::TComponent* owner) : rtl::TComponent(owner) {
  // The window comes first so the creating thread is recorded; ResetDefaults then puts the socket
  // into the closed state.
  AllocateHiddenWindow();
  ResetDefaults();
  IncSocketInstanceCount();
}

TCustomAsyncSocket::~TCustomAsyncSocket() {
  // FDestroying keeps InternalClose and CancelDnsLookup from firing their events; clearing FAlive
  // tells any WindowProcedure or Flush frame further up the stack to touch nothing more.
  FDestroying = true;
  *FAlive = false;
  // A destructor never throws: failures while closing are dropped.
  try {
    CancelDnsLookup();
  } catch (...) {
  }
  try {
    if (FState != wsClosed || FHSocket != INVALID_SOCKET) InternalClose(true, 0);
  } catch (...) {
  }
  // A handle still open after InternalClose, through an exception or a failed closesocket, is
  // dropped without events.
  if (FHSocket != INVALID_SOCKET) DropHandle();
  // The count is lowered before WinsockUnloadIfUnused is asked; the window is freed last so no
  // message arrives for a half-destroyed object.
  DecSocketInstanceCount();
  try {
    WinsockUnloadIfUnused();
  } catch (...) {
  }
  DeleteSendQueue();
  DeallocateHiddenWindow();
}

void TCustomAsyncSocket::AllocateHiddenWindow() {
  // Messages for the window reach this object's WindowProcedure; FThreadId is the thread
  // ThreadDetach must be called from.
  FWindowHandle = SocketMakeObjectInstance([this](TMessage& m) { WindowProcedure(m); });
  FThreadId = GetCurrentThreadId();
  // Throws ESocketException unless OnError is set.
  if (!FWindowHandle) ReportError("Cannot create a hidden window for TAsyncSocket");
}

void TCustomAsyncSocket::DeallocateHiddenWindow() {
  if (!FWindowHandle) return;
  SocketFreeObjectInstance(FWindowHandle);
  FWindowHandle = 0;
}

bool TCustomAsyncSocket::PostToSelf(UINT Msg, WPARAM WParam, LPARAM LParam) {
  // False when the socket has no window (detached) or the post fails.
  return FWindowHandle && PostMessage(FWindowHandle, Msg, WParam, LParam);
}

// A message that arrives while one of this socket's handlers runs (the handler pumps) waits until
// the outermost one returns, so a handler never sees its own socket change under it. The socket
// may be destroyed by the message (release); FAlive tells, and nothing is touched afterwards.
void TCustomAsyncSocket::WindowProcedure(TMessage& Msg) {
  // A message that arrives while a handler of this socket runs is queued in FHeld and replayed
  // later.
  if (FHandlerDepth > 0) {
    FHeld.push_back(Msg);
    return;
  }
  // A local copy of the flag stays valid even when the handler deletes this object.
  std::shared_ptr<bool> alive = FAlive;
  ++FHandlerDepth;
  GuardedWndProc(Msg);
  // The object is gone: return at once, without even lowering FHandlerDepth.
  if (!*alive) return;
  --FHandlerDepth;
  // Held messages are replayed in arrival order, each at depth 1, so one that arrives during a
  // replay is queued behind the rest.
  while (FHandlerDepth == 0 && !FHeld.empty()) {
    TMessage held = FHeld.front();
    FHeld.pop_front();
    ++FHandlerDepth;
    GuardedWndProc(held);
    if (!*alive) return;
    --FHandlerDepth;
  }
}

void TCustomAsyncSocket::GuardedWndProc(TMessage& Msg) {
  // rtl and standard exceptions become background exceptions; any other kind leaves the window
  // procedure.
  try {
    WndProc(Msg);
  } catch (const rtl::Exception& E) {
    HandleBackgroundException(E);
  } catch (const std::exception& e) {
    HandleBackgroundException(rtl::Exception(e.what()));
  }
}

void TCustomAsyncSocket::WndProc(TMessage& Msg) {
  switch (Msg.Msg) {
    case WM_ASYNCSELECT:
      HandleAsyncSelect(Msg);
      break;
    case WM_ASYNCGETHOSTBYNAME:
      HandleLookupByName(Msg);
      break;
    case WM_ASYNCGETHOSTBYADDR:
      HandleLookupByAddr(Msg);
      break;
    case WM_CLOSE_DELAYED:
      Close();
      break;
    case WM_WSOCKET_RELEASE:
      // WindowProcedure reads only its local copy of FAlive after this, so the delete is the last
      // thing done for the object.
      delete this;
      break;
    case WM_TRIGGER_EXCEPTION:
      // Throws on purpose so the background-exception path can be exercised.
      throw ESocketException("Test exception in AsyncSocket");
    default:
      Msg.Result = 0;
      break;
  }
}

void TCustomAsyncSocket::HandleAsyncSelect(TMessage& Msg) {
  // The low word of LParam holds the event bits and the high word the error code.
  const WORD events = LOWORD(Msg.LParam);
  if (CheckLogOptions(loWsockDump)) {
    std::string line =
        "AsyncSelect CtrlSocket" + std::to_string(Msg.WParam) + ", " + std::to_string(events);
    if (events & FD_CONNECT) line += " FD_CONNECT";
    if (events & FD_READ) line += " FD_READ";
    if (events & FD_WRITE) line += " FD_WRITE";
    if (events & FD_CLOSE) line += " FD_CLOSE";
    if (events & FD_ACCEPT) line += " FD_ACCEPT";
    DebugLog(loProtSpecDump, line);
  }
  // Drops notifications for a different or an old handle (one closed or replaced meanwhile) and
  // all of them while paused.
  if (Msg.WParam == INVALID_SOCKET || Msg.WParam != FHSocket || FPaused) return;
  // Fixed order: connect, read, write, accept, close.
  if (events & FD_CONNECT) DoFdConnect(Msg);
  // Each later event checks the handle again, because an earlier callback may have closed or
  // replaced it.
  if ((events & FD_READ) && Msg.WParam == FHSocket) DoFdRead(Msg);
  if ((events & FD_WRITE) && Msg.WParam == FHSocket) DoFdWrite(Msg);
  if ((events & FD_ACCEPT) && Msg.WParam == FHSocket) DoFdAccept(Msg);
  if ((events & FD_CLOSE) && Msg.WParam == FHSocket) DoFdClose(Msg);
}

// ---- per-event handlers ----

void TCustomAsyncSocket::DoFdConnect(TMessage& Msg) {
  // A repeated FD_CONNECT is ignored. A failed connect still passes through wsConnected so
  // OnSessionConnected sees the error code, then the socket is closed unless the handler already
  // closed it.
  if (FState == wsConnected) return;
  const WORD error = HIWORD(Msg.LParam);
  ChangeState(wsConnected);
  TriggerSessionConnected(error);
  if (error != 0 && FState != wsClosed) Close();
}

void TCustomAsyncSocket::DoFdRead(TMessage& Msg) {
  const WORD error = HIWORD(Msg.LParam);
  // FD_READ may be handled before FD_CONNECT; the first read then counts as the connection.
  if (FState != wsConnected) {
    ChangeState(wsConnected);
    TriggerSessionConnected(error);
  }
  ReceiveLoop(error, ComponentOptions);
}

void TCustomAsyncSocket::DoFdWrite(TMessage& Msg) {
  // OnDataSent fires only when this write event emptied the queue.
  TryToSend();
  if (FAllSent) TriggerDataSent(HIWORD(Msg.LParam));
}

void TCustomAsyncSocket::DoFdAccept(TMessage& Msg) {
  TriggerSessionAvailable(HIWORD(Msg.LParam));
}

void TCustomAsyncSocket::DoFdClose(TMessage& Msg) {
  // FD_CLOSE is ignored while connecting or without a handle.
  if (FState == wsConnecting || FHSocket == INVALID_SOCKET) return;
  // Everything still pending is delivered before the close is reported.
  ReceiveLoop(0, ComponentOptions.Without(wsoNoReceiveLoop));
  SessionClosedOnce(HIWORD(Msg.LParam));
  if (FState != wsClosed) Close();
}

void TCustomAsyncSocket::ReceiveLoop(WORD Error, TAsyncSocketOptions Options) {
  // Each pass lets OnDataAvailable read; with no handler up to 1024 bytes are read and thrown
  // away. The loop goes on while FIONREAD reports bytes. Example: a handler that reads 100 of 300
  // bytes leaves 200 pending, so another pass follows.
  while (true) {
    try {
      LastError = 0;
      if (!TriggerDataAvailable(Error)) {
        // Nobody reads: throw the bytes away.
        char discard[1024];
        if (DoRecv(discard, sizeof discard, 0) < 0) {
          LastError = Winsock::WSAGetLastError();
          // Nothing to discard is no error; the loop ends quietly.
          if (LastError == WSAEWOULDBLOCK) {
            LastError = 0;
            break;
          }
        }
      }
      if (Options.Contains(wsoNoReceiveLoop)) break;
      if (LastError != 0) {
        // A handler sets LastError to -1 to stop the loop without an error.
        if (LastError == -1) LastError = 0;  // a handler's "stop"
        break;
      }
      if (FHSocket == INVALID_SOCKET) break;
      ULONG pending = 0;
      if (Winsock::ioctlsocket(FHSocket, WS_FIONREAD, &pending) == SOCKET_ERROR) {
        LastError = Winsock::WSAGetLastError();
        break;
      }
      if (pending == 0) break;
    } catch (...) {
      // An exception inside a pass ends the loop; it is not a background exception.
      break;
    }
  }
}

void TCustomAsyncSocket::DupConnected() {
  ChangeState(wsConnected);
}

// ---- triggers ----

bool TCustomAsyncSocket::TriggerDataAvailable(WORD Error) {
  // False tells ReceiveLoop that nobody reads, so the bytes are discarded.
  if (!OnDataAvailable) return false;
  OnDataAvailable(this, Error);
  return true;
}

void TCustomAsyncSocket::TriggerSessionAvailable(WORD Error) {
  if (OnSessionAvailable) OnSessionAvailable(this, Error);
}

void TCustomAsyncSocket::TriggerSessionConnected(WORD Error) {
  TriggerEvent(Error);
}

void TCustomAsyncSocket::TriggerEvent(WORD Error) {
  if (OnSessionConnected) OnSessionConnected(this, Error);
}

void TCustomAsyncSocket::TriggerSessionClosed(WORD Error) {
  if (OnSessionClosed) OnSessionClosed(this, Error);
}

void TCustomAsyncSocket::TriggerDataSent(WORD Error) {
  if (CheckLogOptions(loWsockDump))
    DebugLog(loWsockDump, Hex8(this) + " TriggerDataSent " + std::to_string(FHSocket));
  if (OnDataSent) OnDataSent(this, Error);
}

void TCustomAsyncSocket::TriggerChangeState(TSocketState OldState, TSocketState NewState) {
  if (OnChangeState) OnChangeState(this, OldState, NewState);
}

void TCustomAsyncSocket::TriggerDnsLookupDone(WORD Error) {
  if (OnDnsLookupDone) OnDnsLookupDone(this, Error);
}

void TCustomAsyncSocket::TriggerError() {
  if (OnError) OnError(this);
}

void TCustomAsyncSocket::SessionClosedOnce(WORD Error) {
  // OnSessionClosed fires at most once per connection; OpenHandle and SetHSocket clear the flag
  // for the next one.
  if (FCloseInvoked) return;
  FCloseInvoked = true;
  TriggerSessionClosed(Error);
}

void TCustomAsyncSocket::ChangeState(TSocketState NewState) {
  TSocketState old = FState;
  FState = NewState;
  // An event only on an actual change; a handler may change the state again, which Connect checks
  // for after wsOpened.
  if (old != NewState) TriggerChangeState(old, NewState);
}

// ---- errors ----

void TCustomAsyncSocket::ReportError(const std::string& Msg) {
  // With OnError set, the handler is called without the message and the caller goes on, so every
  // caller returns on its own after reporting; without it, ESocketException is thrown.
  if (OnError)
    TriggerError();
  else
    throw ESocketException(Msg);
}

void TCustomAsyncSocket::SocketError(const std::string& ProcName) {
  const int code = Winsock::WSAGetLastError();
  const std::string line = SocketErrorText(code, ProcName);
  // Reset or not-connected means the connection is gone: the handle closes, OnSessionClosed fires
  // once if the socket was open, and the state becomes wsClosed.
  if (code == WSAECONNRESET || code == WSAENOTCONN) {
    if (FHSocket != INVALID_SOCKET) {
      Winsock::closesocket(FHSocket);
      FHSocket = INVALID_SOCKET;
    }
    if (FState != wsClosed) SessionClosedOnce(static_cast<WORD>(code));
    ChangeState(wsClosed);
  }
  // Set before reporting so an OnError handler can read the code.
  LastError = code;
  ReportError(line);
}

void TCustomAsyncSocket::HandleBackgroundException(const rtl::Exception& E) {
  // OnBgException may clear CanClose to keep the socket; exceptions from it and from Abort are
  // swallowed so none leaves the window procedure.
  bool CanClose = true;
  if (OnBgException) {
    try {
      OnBgException(this, E, CanClose);
    } catch (...) {
    }
  }
  if (CanClose) {
    try {
      Abort();
    } catch (...) {
    }
  }
}

void TCustomAsyncSocket::FailWithHandle(const char* ProcName) {
  // The code is saved before closesocket can overwrite it and restored for SocketError; the handle
  // is already invalid there, so SocketError closes nothing more.
  const int code = Winsock::WSAGetLastError();
  DropHandle();
  Winsock::WSASetLastError(code);
  SocketError(ProcName);
}

bool TCustomAsyncSocket::ReadBufferSizes() {
  int len = sizeof(int);
  // Fills the two buffer-size fields; on failure the handle is closed, the error reported, and
  // false tells the caller to stop.
  if (WinsockGetSockOpt(FHSocket, WS_SOL_SOCKET, WS_SO_SNDBUF,
                        reinterpret_cast<char*>(&FSocketSndBufSize), &len) != 0) {
    FailWithHandle("getsockopt(SO_SNDBUF)");
    return false;
  }
  len = sizeof(int);
  if (WinsockGetSockOpt(FHSocket, WS_SOL_SOCKET, WS_SO_RCVBUF,
                        reinterpret_cast<char*>(&FSocketRcvBufSize), &len) != 0) {
    FailWithHandle("getsockopt(SO_RCVBUF)");
    return false;
  }
  return true;
}

void TCustomAsyncSocket::DropHandle() {
  // Closes without shutdown and without OnSessionClosed; clearing the mask keeps Resume and
  // ThreadAttach from registering a handle that no longer exists.
  if (FHSocket != INVALID_SOCKET) {
    try {
      Winsock::closesocket(FHSocket);
    } catch (...) {
    }
    FHSocket = INVALID_SOCKET;
  }
  FSelectEvent = 0;
  if (FState != wsClosed) ChangeState(wsClosed);
}

// ---- logging ----

void TCustomAsyncSocket::SetNetLogger(TNetLogger* value) {
  // Free notification makes Notification clear the pointer when the logger is destroyed, so no
  // freed logger is used.
  if (value == FNetLogger) return;
  if (FNetLogger) FNetLogger->RemoveFreeNotification(this);
  FNetLogger = value;
  if (value) value->FreeNotification(this);
}

void TCustomAsyncSocket::Notification(rtl::TComponent* component, rtl::TOperation operation) {
  rtl::TComponent::Notification(component, operation);
  if (operation == rtl::TOperation::opRemove && component == FNetLogger) FNetLogger = nullptr;
}

void TCustomAsyncSocket::DebugLog(TLogOption LogOption, const std::string& Msg) {
  if (FNetLogger) FNetLogger->DoDebugLog(this, LogOption, Msg);
}

bool TCustomAsyncSocket::CheckLogOptions(TLogOption LogOption) {
  // Options above 15 are never looked up in the set and count as off.
  return FNetLogger && static_cast<int>(LogOption) <= 15 &&
         FNetLogger->LogOptions().Contains(LogOption);
}

// ---- properties ----

bool TCustomAsyncSocket::CanChange(const char* what) {
  // Endpoint properties change only while closed; otherwise false, and only when OnError is set,
  // since ReportError throws without it.
  if (FState == wsClosed) return true;
  ReportError(std::string("Cannot change ") + what + " if not closed");
  return false;
}

void TCustomAsyncSocket::AssignText(const std::string& value, std::string& text, bool& assigned,
                                    bool& resolved) {
  // The same value while assigned changes nothing and keeps the resolved result; a value differing
  // only in blanks is trimmed, stored and resolved again.
  if (assigned && value == text) return;
  text = rtl::Trim(value);
  resolved = false;
  // A blank value leaves the part unassigned, so Connect and Listen report it missing.
  assigned = !text.empty();
}

void TCustomAsyncSocket::SetAddr(const std::string& value) {
  if (CanChange("Addr")) AssignText(value, FAddrStr, FAddrAssigned, FAddrResolved);
}

void TCustomAsyncSocket::SetPort(const std::string& value) {
  if (CanChange("Port")) AssignText(value, FPortStr, FPortAssigned, FPortResolved);
}

void TCustomAsyncSocket::SetProto(const std::string& value) {
  if (CanChange("Proto")) AssignText(value, FProtoStr, FProtoAssigned, FProtoResolved);
}

void TCustomAsyncSocket::SetLocalAddr(const std::string& value) {
  // An empty local address means any interface.
  if (CanChange("LocalAddr")) FLocalAddr = value.empty() ? "0.0.0.0" : value;
}

void TCustomAsyncSocket::SetLocalPort(const std::string& value) {
  // Unlike Addr and Port, the local port is not trimmed and has no assigned flag; ResolveEndpoint
  // resolves it at the next Connect.
  if (!CanChange("LocalPort")) return;
  FLocalPortStr = value;
  FLocalPortResolved = false;
}

TSocketSendFlags TCustomAsyncSocket::SendFlags() {
  // Only 0 and the out-of-band flag are valid raw values.
  switch (FSendFlagsValue) {
    case 0:
      return wsSendNormal;
    case WS_MSG_OOB:
      return wsSendUrgent;
    default:
      ReportError("Invalid internal SendFlags");
      return wsSendNormal;
  }
}

void TCustomAsyncSocket::SetSendFlags(TSocketSendFlags value) {
  switch (value) {
    case wsSendNormal:
      FSendFlagsValue = 0;
      break;
    case wsSendUrgent:
      FSendFlagsValue = WS_MSG_OOB;
      break;
    default:
      ReportError("Invalid SendFlags");
      break;
  }
}

void TCustomAsyncSocket::SetReqVerLow(uint8_t value) {
  // A false from the global setter is reported through SocketError with the library's last error
  // code.
  if (!::SetReqVerLow(value)) SocketError("SetReqVerLow: WinSock version can't be changed now");
}

void TCustomAsyncSocket::SetReqVerHigh(uint8_t value) {
  if (!::SetReqVerHigh(value)) SocketError("SetReqVerHigh: WinSock version can't be changed now");
}

void TCustomAsyncSocket::ResetDefaults() {
  // Besides the state, this forgets the address and port: after a close, Connect needs Addr and
  // Port set again. The protocol is back to assigned, unresolved "tcp", linger on with 0 seconds,
  // and the flush limit to 60 seconds.
  std::memset(&FSockAddr, 0, sizeof FSockAddr);
  FSockAddr.sin_family = WS_AF_INET;
  FAddrFormat = WS_AF_INET;
  FPortAssigned = false;
  FAddrAssigned = false;
  FAddrResolved = false;
  FPortResolved = false;
  FProtoResolved = false;
  FLocalPortResolved = false;
  FProtoAssigned = true;
  FProtoNum = WS_IPPROTO_TCP;
  FProtoStr = "tcp";
  FSocketType = WS_SOCK_STREAM;
  FLocalPortStr = "0";
  FLocalAddr = "0.0.0.0";
  LingerOnOff = wsLingerOn;
  LingerTimeout = 0;
  FHSocket = INVALID_SOCKET;
  FSelectEvent = 0;
  FState = wsClosed;
  FAllSent = true;
  FPaused = false;
  FReadCount = 0;
  FCloseInvoked = false;
  FlushTimeout = 60;
}

// ---- connect, listen, accept, adopt ----

void TCustomAsyncSocket::Connect() {
  // Order of checks: a handle in use, then port, address and protocol.
  if (FHSocket != INVALID_SOCKET && FState != wsClosed) {
    ReportError("Connect: Socket already in use");
    return;
  }
  if (!FPortAssigned) {
    ReportError("Connect: No Port Specified");
    return;
  }
  if (!FAddrAssigned) {
    ReportError("Connect: No IP Address Specified");
    return;
  }
  if (!FProtoAssigned) {
    ReportError("Connect: No Protocol Specified");
    return;
  }
  try {
    if (!FProtoResolved) {
      FProtoNum = WinsockResolveProto(FProtoStr);
      // tcp gives a stream, udp a datagram, any other protocol a raw socket.
      FSocketType = FProtoNum == WS_IPPROTO_TCP   ? WS_SOCK_STREAM
                    : FProtoNum == WS_IPPROTO_UDP ? WS_SOCK_DGRAM
                                                  : WS_SOCK_RAW;
      FProtoResolved = true;
    }
    ResolveEndpoint(true);
  } catch (const ESocketException& E) {
    ReportError("connect: " + E.Message);
    return;
  }

  if (!OpenHandle("Connect (socket)")) return;
  // From here on a failure closes the handle again, so the socket is back in wsClosed.
  if (!ReadBufferSizes()) return;
  ChangeState(wsOpened);
  // An OnChangeState handler that moved the state away aborts the connect with WSAEINVAL.
  if (FState != wsOpened) {
    Winsock::WSASetLastError(WSAEINVAL);
    return FailWithHandle("Connect (Invalid operation in OnChangeState)");
  }

  try {
    if (FSocketType == WS_SOCK_DGRAM) {
      // A datagram socket always binds, with local port 0 when none is set, so the system chooses
      // one.
      if (!BindSocket()) return DropHandle();
      if (MultiCast) {
        // The TTL is set only when it differs from 1, the system's own default.
        if (MultiCastIpTTL != 1) {
          int ttl = MultiCastIpTTL;
          if (Winsock::setsockopt(FHSocket, WS_IPPROTO_IP, WS_IP_MULTICAST_TTL,
                                  reinterpret_cast<const char*>(&ttl), sizeof ttl) != 0)
            return FailWithHandle("setsockopt(IP_MULTICAST_TTL)");
        }
        if (FLocalAddr != "0.0.0.0") {
          WS_in_addr itf{WinsockResolveHost(FLocalAddr)};
          if (Winsock::setsockopt(FHSocket, WS_IPPROTO_IP, WS_IP_MULTICAST_IF,
                                  reinterpret_cast<const char*>(&itf), sizeof itf) != 0)
            return FailWithHandle("setsockopt(IP_MULTICAST_IF)");
        }
      }
      // A broadcast destination needs SO_BROADCAST.
      if (FSockAddr.sin_addr.s_addr == WS_INADDR_BROADCAST) {
        int on = 1;
        if (Winsock::setsockopt(FHSocket, WS_SOL_SOCKET, WS_SO_BROADCAST,
                                reinterpret_cast<const char*>(&on), sizeof on) != 0)
          return FailWithHandle("setsockopt(SO_BROADCAST)");
      }
    } else if (FSocketType == WS_SOCK_STREAM) {
      int on = 1;
      if (Winsock::setsockopt(FHSocket, WS_SOL_SOCKET, WS_SO_REUSEADDR,
                              reinterpret_cast<const char*>(&on), sizeof on) != 0)
        return FailWithHandle("setsockopt(SO_REUSEADDR)");
      if (!SetTcpNoDelayOption()) return;
      SetLingerOption();
      SetKeepAliveOption();
      // A stream socket binds only when a local port or address was asked for.
      if ((FLocalPortNum != 0 || FLocalAddr != "0.0.0.0") && !BindSocket()) return DropHandle();
    }
  } catch (const ESocketException& E) {
    DropHandle();
    ReportError("connect: " + E.Message);
    return;
  }

  // Stored before registering, so Resume and ThreadAttach register the same mask again.
  FSelectEvent = kConnectMask;
  if (Winsock::WSAAsyncSelect(FHSocket, FWindowHandle, WM_ASYNCSELECT, kConnectMask) != 0)
    return FailWithHandle("WSAAsyncSelect");

  // A datagram socket has no handshake: it counts as connected at once.
  if (FSocketType == WS_SOCK_DGRAM) {
    ChangeState(wsConnected);
    TriggerSessionConnected(0);
    return;
  }
  if (CheckLogOptions(loWsockInfo))
    DebugLog(loWsockInfo, "TAsyncSocket will connect to " + FAddrStr + ":" + FPortStr);
  // WSAAsyncSelect has made the handle non-blocking, so connect usually returns WSAEWOULDBLOCK;
  // completion then comes as FD_CONNECT.
  if (Winsock::connect(FHSocket, AsAddr(&FSockAddr), kSockAddrLen) == 0 ||
      Winsock::WSAGetLastError() == WSAEWOULDBLOCK) {
    ChangeState(wsConnecting);
    return;
  }
  LastError = Winsock::WSAGetLastError();
  FailWithHandle("Connect");
}

bool TCustomAsyncSocket::OpenHandle(const char* ProcName) {
  // Bytes left from an earlier connection are discarded and counted in discardedBytes_.
  DeleteSendQueue();
  FHSocket = Winsock::socket(WS_AF_INET, FSocketType, FProtoNum);
  if (FHSocket == INVALID_SOCKET) {
    SocketError(ProcName);
    return false;
  }
  FCloseInvoked = false;  // a new connection begins
  return true;
}

void TCustomAsyncSocket::ResolveEndpoint(bool localPort) {
  // Each part is resolved only while flagged unresolved, so a repeated Connect reuses the results
  // until a setter or ResetDefaults clears the flag.
  if (!FPortResolved) {
    FPortNum = WinsockResolvePort(FPortStr, FProtoStr);
    FSockAddr.sin_port = Winsock::htons(static_cast<USHORT>(FPortNum));
    FPortResolved = true;
  }
  // Listen passes false and leaves the local port unresolved.
  if (localPort && !FLocalPortResolved) {
    FLocalPortNum = WinsockResolvePort(FLocalPortStr, FProtoStr);
    FLocalPortResolved = true;
  }
  if (!FAddrResolved) {
    FSockAddr.sin_addr.s_addr = WinsockResolveHost(FAddrStr);
    FAddrResolved = true;
  }
}

// Binds to the local address and port, then reads back the actual port. Example: local port "0"
// may become 50123, stored as both number and text. On failure false is returned and the caller
// drops the handle.
bool TCustomAsyncSocket::BindSocket() {
  WS_sockaddr_in local = {};
  local.sin_family = WS_AF_INET;
  local.sin_port = Winsock::htons(static_cast<USHORT>(FLocalPortNum));
  local.sin_addr.s_addr = WinsockResolveHost(FLocalAddr);
  if (Winsock::bind(FHSocket, AsAddr(&local), kSockAddrLen) != 0) {
    ReportError("Bind socket failed - " + WinsockErrorWithCode(Winsock::WSAGetLastError()));
    return false;
  }
  int len = kSockAddrLen;
  if (Winsock::getsockname(FHSocket, AsAddr(&local), &len) != 0) {
    ReportError("Winsock get socket name failed - " +
                WinsockErrorWithCode(Winsock::WSAGetLastError()));
    return false;
  }
  FLocalPortNum = Winsock::ntohs(local.sin_port);
  FLocalPortStr = std::to_string(FLocalPortNum);
  return true;
}

void TCustomAsyncSocket::Listen() {
  // Missing parts are reported through SocketError with WSAEINVAL.
  if (!FPortAssigned) {
    Winsock::WSASetLastError(WSAEINVAL);
    SocketError("listen: port not assigned");
    return;
  }
  if (!FProtoAssigned) {
    Winsock::WSASetLastError(WSAEINVAL);
    SocketError("listen: protocol not assigned");
    return;
  }
  if (!FAddrAssigned) {
    Winsock::WSASetLastError(WSAEINVAL);
    SocketError("listen: address not assigned");
    return;
  }
  try {
    if (!FProtoResolved) {
      // "raw_" plus a protocol name gives a raw socket for the name after the prefix, at most 10
      // characters: "raw_icmp" resolves "icmp". Otherwise udp gives a datagram and every other
      // protocol a stream.
      if (rtl::SameText(std::string_view(FProtoStr).substr(0, 4), "raw_")) {
        FSocketType = WS_SOCK_RAW;
        FProtoNum = WinsockResolveProto(FProtoStr.substr(4, 10));
      } else {
        FProtoNum = WinsockResolveProto(FProtoStr);
        FSocketType = FProtoNum == WS_IPPROTO_UDP ? WS_SOCK_DGRAM : WS_SOCK_STREAM;
      }
      FProtoResolved = true;
    }
    ResolveEndpoint(false);
  } catch (const ESocketException& E) {
    ReportError("Listen: " + E.Message);
    return;
  }

  if (!OpenHandle("socket")) return;
  // A failure after the handle exists closes it again: no half-made listener stays behind.
  if (FSocketType == WS_SOCK_DGRAM && ReuseAddr) {
    int on = 1;
    if (Winsock::setsockopt(FHSocket, WS_SOL_SOCKET, WS_SO_REUSEADDR,
                            reinterpret_cast<const char*>(&on), sizeof on) != 0)
      return FailWithHandle("setsockopt(SO_REUSEADDR)");
  }
  // Binds to the Addr and Port properties, not to LocalAddr.
  if (Winsock::bind(FHSocket, AsAddr(&FSockAddr), kSockAddrLen) != 0) return FailWithHandle("Bind");
  ChangeState(wsBound);

  // A stream socket listens. Datagram and raw sockets pass through wsListening to wsConnected and
  // fire OnSessionConnected before the events are registered.
  if (FSocketType == WS_SOCK_STREAM) {
    if (Winsock::listen(FHSocket, ListenBacklog) != 0) return FailWithHandle("Listen");
    ChangeState(wsListening);
  } else if (FSocketType == WS_SOCK_DGRAM || FSocketType == WS_SOCK_RAW) {
    if (FSocketType == WS_SOCK_DGRAM && MultiCast) {
      WS_ip_mreq mreq = {};
      try {
        mreq.imr_multiaddr.s_addr = WinsockInetAddr(MultiCastAddrStr);
        mreq.imr_interface.s_addr = WinsockResolveHost(FAddrStr);
      } catch (const ESocketException& E) {
        DropHandle();
        ReportError("Listen: " + E.Message);
        return;
      }
      if (Winsock::setsockopt(FHSocket, WS_IPPROTO_IP, WS_IP_ADD_MEMBERSHIP,
                              reinterpret_cast<const char*>(&mreq), sizeof mreq) != 0)
        return FailWithHandle("setsockopt(IP_ADD_MEMBERSHIP)");
    }
    if (FSocketType == WS_SOCK_RAW && ComponentOptions.Contains(wsoSIO_RCVALL)) {
      ULONG on = 1;
      DWORD returned = 0;
      if (WinsockIoctl(FHSocket, SIO_RCVALL, &on, sizeof on, nullptr, 0, &returned, nullptr,
                       nullptr) != 0)
        return FailWithHandle("WSAIoctl(SIO_RCVALL)");
    }
    ChangeState(wsListening);
    ChangeState(wsConnected);
    TriggerSessionConnected(0);
    if (FHSocket == INVALID_SOCKET) return;  // the handler closed it
  } else {
    return FailWithHandle("Listen: unexpected protocol.");
  }

  // Stream listeners wait for accept and close; datagram and raw sockets also read and write.
  FSelectEvent = FSocketType == WS_SOCK_STREAM ? kListenStreamMask : kListenOtherMask;
  if (Winsock::WSAAsyncSelect(FHSocket, FWindowHandle, WM_ASYNCSELECT, FSelectEvent) != 0)
    FailWithHandle("WSAASyncSelect");
}

SOCKET TCustomAsyncSocket::Accept() {
  int error = 0;
  const SOCKET handle = TryAccept(error);
  if (handle == INVALID_SOCKET) {
    Winsock::WSASetLastError(error);
    // The text tells a call on a socket that is not listening apart from a failed accept.
    SocketError(FState != wsListening ? "not a listening socket" : "Accept");
  }
  return handle;
}

SOCKET TCustomAsyncSocket::TryAccept(int& Error) {
  Error = 0;
  if (FState != wsListening) {
    Error = WSAEINVAL;
  } else {
    int len = kSockAddrLen;
    // The peer's address overwrites FSockAddr.
    FAcceptedHandle = Winsock::accept(FHSocket, AsAddr(&FSockAddr), &len);
    if (FAcceptedHandle != INVALID_SOCKET) return FAcceptedHandle;
    Error = Winsock::WSAGetLastError();
  }
  LastError = Error;
  return INVALID_SOCKET;
}

int TCustomAsyncSocket::WaitingConnections() {
  // -1 when not listening or when the query fails.
  if (FState != wsListening) return -1;
  int waiting = 0, len = sizeof waiting;
  if (Winsock::getsockopt(FHSocket, WS_SOL_SOCKET, WS_SO_ACCEPTQUEUE,
                          reinterpret_cast<char*>(&waiting), &len) == SOCKET_ERROR)
    return -1;
  return waiting;
}

void TCustomAsyncSocket::SetHSocket(SOCKET value) {
  // 0 and the invalid handle are refused.
  if (value == 0 || value == INVALID_SOCKET) {
    Winsock::WSASetLastError(WSAEINVAL);
    SocketError("Dup");
    return;
  }
  // A socket that is not closed has its current handle closed first; if that fails the handle is
  // forgotten and the error reported.
  if (FState != wsClosed) {
    if (Winsock::closesocket(FHSocket) != 0) {
      FHSocket = INVALID_SOCKET;
      SocketError("Dup (closesocket)");
      return;
    }
    ChangeState(wsClosed);
  }
  FHSocket = value;
  FCloseInvoked = false;
  // The adopted handle gets buffer sizes, linger and no-delay, but no keep-alive and no bind, then
  // read, write and close events.
  if (!ReadBufferSizes()) return;
  SetLingerOption();
  if (!SetTcpNoDelayOption()) return;
  FSelectEvent = kAdoptedMask;
  if (Winsock::WSAAsyncSelect(FHSocket, FWindowHandle, WM_ASYNCSELECT, kAdoptedMask) != 0)
    return FailWithHandle("WSAAsyncSelect");
  DupConnected();
}

bool TCustomAsyncSocket::SetTcpNoDelayOption() {
  // True when no-delay is not asked for; on failure the handle is dropped and false returned.
  if (!ComponentOptions.Contains(wsoTcpNoDelay)) return true;
  int on = 1;
  if (Winsock::setsockopt(FHSocket, WS_IPPROTO_TCP, WS_TCP_NODELAY,
                          reinterpret_cast<const char*>(&on), sizeof on) == 0)
    return true;
  FailWithHandle("setsockopt(IPPROTO_TCP, TCP_NODELAY)");
  return false;
}

void TCustomAsyncSocket::SetLingerOption() {
  // wsLingerNoSet leaves the system's linger setting alone.
  if (LingerOnOff == wsLingerNoSet) return;
  if (FHSocket == INVALID_SOCKET) {
    ReportError("Cannot set linger option at this time");
    return;
  }
  WS_linger l = {static_cast<USHORT>(LingerOnOff == wsLingerOn ? 1 : 0),
                 static_cast<USHORT>(LingerTimeout)};
  if (Winsock::setsockopt(FHSocket, WS_SOL_SOCKET, WS_SO_LINGER, reinterpret_cast<const char*>(&l),
                          sizeof l) != 0)
    SocketError("setsockopt(SO_LINGER)");
}

void TCustomAsyncSocket::SetKeepAliveOption() {
  if (KeepAliveOnOff == wsKeepAliveOff) return;
  // On-system uses the system's keep-alive times; any other setting passes KeepAliveTime and
  // KeepAliveInterval, in milliseconds, through SIO_KEEPALIVE_VALS.
  if (KeepAliveOnOff == wsKeepAliveOnSystem) {
    int on = 1;
    if (Winsock::setsockopt(FHSocket, WS_SOL_SOCKET, WS_SO_KEEPALIVE,
                            reinterpret_cast<const char*>(&on), sizeof on) != 0)
      SocketError("setsockopt(SO_KEEPALIVE)");
    return;
  }
  tcp_keepalive in = {1, static_cast<ULONG>(KeepAliveTime), static_cast<ULONG>(KeepAliveInterval)};
  tcp_keepalive out = {};
  DWORD returned = 0;
  if (WinsockIoctl(FHSocket, SIO_KEEPALIVE_VALS, &in, sizeof in, &out, sizeof out, &returned,
                   nullptr, nullptr) != 0)
    SocketError("AsyncSocket_WSAIoctl(SIO_KEEPALIVE_VALS)");
}

// ---- closing ----

void TCustomAsyncSocket::Close() {
  InternalClose(true, 0);
}

void TCustomAsyncSocket::CloseDelayed() {
  // Closes later from the message loop, so a handler can ask for a close without the socket
  // changing under it.
  PostToSelf(WM_CLOSE_DELAYED, 0, 0);
}

void TCustomAsyncSocket::Release() {
  // The delete runs from this socket's own message; WindowProcedure holds it while a handler runs,
  // so it comes after the outermost handler returns.
  PostToSelf(WM_WSOCKET_RELEASE, 0, 0);
}

void TCustomAsyncSocket::Abort() {
  InternalAbort(0);
}

void TCustomAsyncSocket::InternalAbort(WORD Error) {
  CancelDnsLookup();
  // The discarded bytes are counted, which ends a Flush that is waiting.
  DeleteSendQueue();
  // An abort resets the connection: linger on with a zero time makes the close abortive.
  if (FState == wsConnected && FProtoNum == WS_IPPROTO_TCP && FHSocket != INVALID_SOCKET) {
    LingerOnOff = wsLingerOn;
    LingerTimeout = 0;
    SetLingerOption();
  }
  // No shutdown: with linger on and 0 seconds the close resets the connection.
  InternalClose(false, Error);
}

void TCustomAsyncSocket::InternalClose(bool Shut, WORD Error) {
  // No handle: only the state is put back, with ResetDefaults, and only if not closed already.
  if (FHSocket == INVALID_SOCKET) {
    if (FState != wsClosed) {
      ChangeState(wsClosed);
      ResetDefaults();
    }
    return;
  }
  if (FState == wsClosed) {
    // A handle without a connection (a set-up that never finished): just let it go.
    DropHandle();
    return;
  }
  if (Shut) {
    // Sends the end of the stream first, then turns linger off so closesocket does not reset the
    // connection.
    Shutdown(SD_SEND);
    // A graceful close must not become a reset through the default linger (on, 0 seconds).
    if (LingerOnOff == wsLingerOn && LingerTimeout == 0) {
      WS_linger off = {0, 0};
      Winsock::setsockopt(FHSocket, WS_SOL_SOCKET, WS_SO_LINGER,
                          reinterpret_cast<const char*>(&off), sizeof off);
    }
  }
  // When closesocket fails (and was reported), the state stays as it was.
  if (!CloseHandle()) return;
  ChangeState(wsClosed);
  // During destruction no OnSessionClosed fires.
  if (!FDestroying) SessionClosedOnce(Error);
  try {
    ResetDefaults();
  } catch (...) {
  }
}

bool TCustomAsyncSocket::CloseHandle() {
  int result = Winsock::closesocket(FHSocket);
  // The library never blocks in closesocket; should it ever ask to be called again, wait in the
  // message layer instead of spinning.
  for (int tries = 0; result != 0 && Winsock::WSAGetLastError() == WSAEWOULDBLOCK && tries < 100;
       ++tries) {
    MsgWait(10);
    PumpMessages();
    result = Winsock::closesocket(FHSocket);
  }
  // The handle is forgotten whatever the result, so no second close is tried.
  FHSocket = INVALID_SOCKET;
  if (result == 0) return true;
  const int code = Winsock::WSAGetLastError();
  LastError = code;
  if (code == WSANOTINITIALISED) return true;  // the library is gone: closed all the same
  Winsock::WSASetLastError(code);
  SocketError("Disconnect (closesocket)");
  return false;
}

void TCustomAsyncSocket::Shutdown(int How) {
  // The result of shutdown is ignored; a handle that is already gone is not an error here.
  if (CheckLogOptions(loWsockInfo))
    DebugLog(loWsockInfo, Hex8(this) + " TCustomAsyncSocket.Shutdown " + std::to_string(How) + " " +
                              std::to_string(FHSocket));
  if (FHSocket != INVALID_SOCKET) Winsock::shutdown(FHSocket, How);
}

void TCustomAsyncSocket::WaitForClose() {
  // Inside a handler FD_CLOSE would be held until that handler returns, so the close is read off
  // the handle instead.
  if (FHandlerDepth > 0) {
    WaitForPeerClose();
    return;
  }
  // Pumping lets FD_CLOSE be handled normally; pending bytes go to OnDataAvailable so they cannot
  // keep the peer's close from being seen.
  while (FHSocket != INVALID_SOCKET && FState != wsClosed) {
    PumpMessages();
    if (FHSocket == INVALID_SOCKET || FState == wsClosed) break;
    ULONG pending = 0;
    if (Winsock::ioctlsocket(FHSocket, WS_FIONREAD, &pending) == SOCKET_ERROR) break;
    if (pending > 0) {
      TriggerDataAvailable(0);
      if (LastError == -1) LastError = 0;  // (a layer's "stop reading", as in the receive loop)
    }
    if (QuitPending() || FTerminated) break;  // a waiting quit would end every wait at once
    // Wait for the close (or more data) in the message layer, not by spinning.
    MsgWait(100);
  }
}

// This socket's FD_CLOSE waits with its other messages until the handler returns, so the close is
// read off the handle: a one-byte peek gives 0 once the peer has closed and everything before the
// close has been read, "would block" while the connection is open. A peek also re-arms FD_READ,
// which the library posts (and the handler's return takes) at most once per peek. Cost: one peek
// per message that wakes the thread, at least every 100 ms.
void TCustomAsyncSocket::WaitForPeerClose() {
  while (FHSocket != INVALID_SOCKET && FState != wsClosed) {
    char byte;
    const int r = Winsock::recv(FHSocket, &byte, 1, WS_MSG_PEEK);
    // The peer has closed: returns with the handle still open; the held close message closes it
    // after the handler returns.
    if (r == 0) return;
    if (r < 0) {
      const int code = Winsock::WSAGetLastError();
      // Any error other than "would block" ends the wait with its code in LastError.
      if (code != WSAEWOULDBLOCK) {
        LastError = code;
        return;
      }
    } else if (HoldArrived()) {
      continue;  // the peer's close may be right behind them
    } else {
      LastError = WSAENOBUFS;
      return;
    }
    if (QuitPending() || FTerminated) return;
    MsgWait(100);
    PumpMessages();
  }
}

// ---- pausing, threads, pumping ----

void TCustomAsyncSocket::Pause() {
  // Registering with no message stops notifications; FPaused also drops the ones already queued.
  FPaused = true;
  if (FHSocket != INVALID_SOCKET) Winsock::WSAAsyncSelect(FHSocket, FWindowHandle, 0, 0);
}

void TCustomAsyncSocket::Resume() {
  // Registers FSelectEvent again.
  FPaused = false;
  if (FHSocket != INVALID_SOCKET)
    Winsock::WSAAsyncSelect(FHSocket, FWindowHandle, WM_ASYNCSELECT, FSelectEvent);
}

void TCustomAsyncSocket::ThreadDetach() {
  // Moving a socket to another thread: detach on the owning thread, which stops notifications and
  // frees the window, then attach on the new thread.
  if (GetCurrentThreadId() != FThreadId) {
    ReportError("Cannot detach from other thread");
    return;
  }
  if (FHSocket != INVALID_SOCKET) Winsock::WSAAsyncSelect(FHSocket, FWindowHandle, 0, 0);
  DeallocateHiddenWindow();
}

void TCustomAsyncSocket::ThreadAttach() {
  // The new window is made on the calling thread, which becomes the owner.
  if (FWindowHandle) {
    ReportError("Cannot attach when not detached");
    return;
  }
  AllocateHiddenWindow();
  if (FHSocket != INVALID_SOCKET)
    Winsock::WSAAsyncSelect(FHSocket, FWindowHandle, WM_ASYNCSELECT, FSelectEvent);
}

void TCustomAsyncSocket::ProcessMessages() {
  MSG msg;
  while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
    // WM_QUIT is posted again for the outer loop; FTerminated makes Flush and WaitForClose stop.
    if (msg.message == WM_QUIT) {
      // Not dispatched; put back for the outer loop, which must end too.
      FTerminated = true;
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    DispatchMessage(&msg);
  }
}

void TCustomAsyncSocket::PumpMessages() {
  // MultiThreaded uses this socket's own pump, otherwise the global one.
  if (MultiThreaded)
    ProcessMessages();
  else
    ::ProcessMessages();
}

// ---- sending ----

void TCustomAsyncSocket::DeleteSendQueue() {
  std::lock_guard<std::recursive_mutex> l(SendQueueLock());
  // discardedBytes_ only grows; Flush compares it with its value at the start to notice a discard.
  discardedBytes_ += FBufferedByteCount;
  FSendQueue.clear();
  FBufferedByteCount = 0;
}

void TCustomAsyncSocket::AppendToSendQueue(const void* Data, int Len) {
  // Empty or null data queues nothing and leaves FAllSent as it was.
  if (Len <= 0 || !Data) return;
  std::lock_guard<std::recursive_mutex> l(SendQueueLock());
  // The last chunk is filled first, then new chunks of ChunkSize. Example: ChunkSize 1514, 1000
  // bytes in the last chunk, Len 2000 gives 514 there and 1486 in a new chunk.
  if (FSendQueue.empty()) FSendQueue.push_back(std::make_unique<TBuffer>(ChunkSize));
  FBufferedByteCount += Len;
  const char* p = static_cast<const char*>(Data);
  int left = Len;
  while (true) {
    int n = FSendQueue.back()->Write(p, left);
    p += n;
    left -= n;
    if (left <= 0) break;
    FSendQueue.push_back(std::make_unique<TBuffer>(ChunkSize));
  }
  FAllSent = false;
}

int TCustomAsyncSocket::Send(const void* Data, int Len) {
  // Only connected states may send; otherwise WSAENOTCONN is reported and -1 returned.
  if (FState != wsConnected && FState != wsSocksConnected) {
    Winsock::WSASetLastError(WSAENOTCONN);
    SocketError("Send");
    return -1;
  }
  FAllSent = false;
  // The result is the number of bytes queued, not sent.
  int result = Len;
  if (Len <= 0)
    result = 0;
  else
    AppendToSendQueue(Data, Len);
  TryToSend();
  // OnDataSent never fires inside Send: it comes from the loop.
  if (FAllSent && FHSocket != INVALID_SOCKET)
    PostToSelf(WM_ASYNCSELECT, FHSocket, WSAMAKESELECTREPLY(FD_WRITE, 0));
  return result;
}

int TCustomAsyncSocket::SendStr(const std::string& Str) {
  if (Str.empty()) return 0;
  return Send(Str.data(), static_cast<int>(Str.size()));
}

int TCustomAsyncSocket::SendTo(const WS_sockaddr_in& Dest, int DestLen, const void* Data, int Len) {
  // Bypasses the queue: the datagram goes out at once to the given address.
  WS_sockaddr_in to = Dest;
  int r = Winsock::sendto(FHSocket, static_cast<const char*>(Data), Len, FSendFlagsValue,
                          AsAddr(&to), DestLen);
  if (r > 0 && OnSendData) OnSendData(this, r);
  // An empty queue on a datagram socket posts FD_WRITE so OnDataSent follows from the loop.
  if (FAllSent && FSocketType == WS_SOCK_DGRAM && FHSocket != INVALID_SOCKET)
    PostToSelf(WM_ASYNCSELECT, FHSocket, WSAMAKESELECTREPLY(FD_WRITE, 0));
  return r;
}

int TCustomAsyncSocket::RawSend(const void* Data, int Len) {
  int r;
  // A datagram goes to FSockAddr, the connect destination.
  if (FSocketType == WS_SOCK_DGRAM)
    r = Winsock::sendto(FHSocket, static_cast<const char*>(Data), Len, FSendFlagsValue,
                        AsAddr(&FSockAddr), kSockAddrLen);
  else
    r = Winsock::send(FHSocket, static_cast<const char*>(Data), Len, FSendFlagsValue);
  if (r > 0 && OnSendData) OnSendData(this, r);
  return r;
}

void TCustomAsyncSocket::TryToSend() {
  // Runs under the shared lock, so the queue does not change between the peek and the remove.
  std::unique_lock<std::recursive_mutex> lock(SendQueueLock());
  // No handle or no queue counts as all sent.
  if (FHSocket == INVALID_SOCKET || FSendQueue.empty()) {
    FAllSent = true;
    return;
  }
  while (!FSendQueue.empty()) {
    TBuffer& chunk = *FSendQueue.front();
    int len = 0;
    const char* p = chunk.Peek(len);
    if (len > 0) {
      int n = RawSend(p, len);
      if (n > 0) {
        FBufferedByteCount = std::max(0, FBufferedByteCount - n);
        chunk.Remove(n);
        // A fully sent chunk is looked at again; being empty now, it is popped when another chunk
        // follows.
        if (n == len) continue;
        // A partial send means the system buffer is full; FD_WRITE resumes the sending.
        break;  // the system took part; FD_WRITE resumes
      }
      if (n == 0) break;
      const int code = Winsock::WSAGetLastError();
      if (code == WSAEINVAL || code == WSAENOTSOCK || code == WSAECONNABORTED ||
          code == WSAECONNRESET || code == WSAENOTCONN) {
        if (CheckLogOptions(loWsockErr))
          DebugLog(loWsockErr, Name + " Winsock Send failed - " + WinsockErrorWithCode(code));
        // FCloseInvoked is set before Close so Close's SessionClosedOnce stays quiet and the event
        // below carries the send error instead of 0.
        const bool reported = FCloseInvoked;
        FCloseInvoked = true;
        Close();
        if (!reported) TriggerSessionClosed(static_cast<WORD>(code));
        break;
      }
      if (code == WSAEWOULDBLOCK) break;
      // The lock is released first so an OnError handler runs without holding it.
      lock.unlock();
      SocketError("TryToSend failed");
      return;
    }
    if (FSendQueue.size() > 1) {
      FSendQueue.pop_front();
      continue;
    }
    FAllSent = true;  // the last chunk stays, empty, for the next Send
    break;
  }
}

void TCustomAsyncSocket::Flush() {
  // Each round sends what the system takes, then waits for a message (FD_WRITE once the system
  // has room again, handled here or held for this socket's handler) or a second at most. Bytes
  // that an abort discards meanwhile (Abort, or a handler's exception) were not sent either, and
  // end the wait; so does a quit posted to the thread, since every wait would return at once
  // from then on. The socket may be released by a message handled meanwhile: FAlive tells.
  const std::shared_ptr<bool> alive = FAlive;
  const DWORD start = GetTickCount();
  // FlushTimeout counts seconds; 0 or less waits with no limit.
  const DWORD limit = FlushTimeout > 0 ? static_cast<DWORD>(FlushTimeout) * 1000 : 0;
  const int64_t discardedBefore = discardedBytes_;
  int64_t unsent = FBufferedByteCount;
  for (;;) {
    if (FHSocket != INVALID_SOCKET) TryToSend();
    const int64_t discarded = discardedBytes_ - discardedBefore;
    unsent = FBufferedByteCount + discarded;
    // Any discard ends the wait: those bytes count as not sent.
    if (unsent == 0 || discarded > 0 || FHSocket == INVALID_SOCKET) break;
    if (QuitPending() || FTerminated) break;
    const DWORD elapsed = TickElapsed(start, GetTickCount());
    if (limit > 0 && elapsed >= limit) break;
    // Waits at most a second, less near the limit. Example: a 60000 ms limit with 59500 elapsed
    // waits 500.
    MsgWait(limit > 0 ? std::min<DWORD>(limit - elapsed, 1000) : 1000);
    PumpMessages();
    if (!*alive) break;
  }
  // Discarded bytes count too, so an abort during Flush makes it throw.
  if (unsent > 0)
    throw ESocketException("Flush failed: " + std::to_string(unsent) + " bytes not sent");
}

// ---- receiving ----

int TCustomAsyncSocket::Receive(void* Buffer, int Len) {
  // Bytes read are added to FReadCount; on failure LastError holds the code.
  int r = DoRecv(Buffer, Len, 0);
  if (r < 0)
    LastError = Winsock::WSAGetLastError();
  else
    FReadCount += r;
  return r;
}

std::string TCustomAsyncSocket::ReceiveStr() {
  int n = GetRcvdCount();
  if (n < 0) return std::string();
  // Nothing pending, as on a closed connection, still tries to read up to 255 bytes; the empty
  // string means an error or no bytes.
  if (n == 0) n = 255;
  std::string s(static_cast<size_t>(n), '\0');
  int r = Receive(s.data(), n);
  if (r < 1) return std::string();
  s.resize(static_cast<size_t>(r));
  return s;
}

int TCustomAsyncSocket::ReceiveFrom(void* Buffer, int Len, WS_sockaddr_in& From, int& FromLen) {
  int r = DoRecvFrom(FHSocket, Buffer, Len, 0, From, FromLen);
  if (r < 0)
    LastError = Winsock::WSAGetLastError();
  else
    FReadCount += r;
  return r;
}

int TCustomAsyncSocket::DoRecv(void* Buffer, int Len, int Flags) {
  return Winsock::recv(FHSocket, static_cast<char*>(Buffer), Len, Flags);
}

int TCustomAsyncSocket::DoRecvFrom(SOCKET Handle, void* Buffer, int Len, int Flags,
                                   WS_sockaddr_in& From, int& FromLen) {
  return Winsock::recvfrom(Handle, static_cast<char*>(Buffer), Len, Flags, AsAddr(&From), &FromLen);
}

int TCustomAsyncSocket::GetRcvdCount() {
  ULONG n = 0;
  // A failure is reported through SocketError, which closes the socket on reset or not-connected,
  // and -1 is returned.
  if (Winsock::ioctlsocket(FHSocket, WS_FIONREAD, &n) == SOCKET_ERROR) {
    SocketError("ioctlSocket");
    return -1;
  }
  return static_cast<int>(n);
}

// ---- addresses ----

int TCustomAsyncSocket::GetPeerName(WS_sockaddr_in& Name, int& NameLen) {
  // Returns -1 unless connected, without asking the system.
  if (FState != wsConnected) return -1;
  return Winsock::getpeername(FHSocket, AsAddr(&Name), &NameLen);
}

std::string TCustomAsyncSocket::GetPeerAddr() {
  // A datagram socket has no peer; asking the system would report "not connected" and close it.
  if (FState != wsConnected || FSocketType == WS_SOCK_DGRAM) return "error";
  WS_sockaddr_in a = {};
  int len = kSockAddrLen;
  if (Winsock::getpeername(FHSocket, AsAddr(&a), &len) != 0) {
    SocketError("GetPeerAddr");
    return "error";
  }
  return WinsockInetNtoa(a.sin_addr);
}

std::string TCustomAsyncSocket::GetPeerPort() {
  if (FState != wsConnected || FSocketType == WS_SOCK_DGRAM) return "error";
  WS_sockaddr_in a = {};
  int len = kSockAddrLen;
  if (Winsock::getpeername(FHSocket, AsAddr(&a), &len) != 0) {
    SocketError("GetPeerPort");
    return "error";
  }
  return std::to_string(WinsockNtohs(a.sin_port));
}

int TCustomAsyncSocket::GetSockName(WS_sockaddr_in& Name, int& NameLen) {
  return Winsock::getsockname(FHSocket, AsAddr(&Name), &NameLen);
}

std::string TCustomAsyncSocket::GetSockAddr() {
  // "error" is the failure value unless bound, connected or listening.
  if (FState != wsBound && FState != wsConnected && FState != wsListening) return "error";
  WS_sockaddr_in a = {};
  int len = kSockAddrLen;
  if (Winsock::getsockname(FHSocket, AsAddr(&a), &len) != 0) return "error";
  return WinsockInetNtoa(a.sin_addr);
}

std::string TCustomAsyncSocket::GetSockPort() {
  if (FState != wsBound && FState != wsConnected && FState != wsListening) return "error";
  WS_sockaddr_in a = {};
  int len = kSockAddrLen;
  if (Winsock::getsockname(FHSocket, AsAddr(&a), &len) != 0) return "error";
  return std::to_string(WinsockNtohs(a.sin_port));
}

// ---- host-name lookup ----

void TCustomAsyncSocket::DnsLookup(const std::string& HostName) {
  if (HostName.empty()) {
    // The lookup-done event with WSAEINVAL follows only when ReportError returns, that is when
    // OnError is set.
    ReportError("DNS lookup: invalid host name.");
    TriggerDnsLookupDone(WSAEINVAL);
    return;
  }
  // An earlier lookup is cancelled silently, unlike CancelDnsLookup, which fires lookup-done.
  if (FDnsLookupHandle) {
    Winsock::WSACancelAsyncRequest(FDnsLookupHandle);
    FDnsLookupHandle = nullptr;
  }
  FDnsResult.clear();
  FDnsResultList.Clear();
  // A dotted address is answered at once, without the library.
  if (IsDottedQuad(HostName)) {
    ULONG a = WinsockInetAddr(HostName);
    if (a != WS_INADDR_NONE) {
      FDnsResult = WinsockInetNtoa(WS_in_addr{a});
      FDnsResultList.Add(FDnsResult);
      TriggerDnsLookupDone(0);
      return;
    }
  }
  if (!FWindowHandle) {
    ReportError("DNS Lookup: Window not assigned");
    return;
  }
  // The answer may be handled before the handle returned below is stored; HandleLookupByName then
  // saves it and sets this flag, and the saved answer is handled here once the handle is known.
  FLookupDoneEarly = false;
  FDnsLookupHandle = Winsock::WSAAsyncGetHostByName(
      FWindowHandle, WM_ASYNCGETHOSTBYNAME, HostName.c_str(), FLookupBuffer, sizeof FLookupBuffer);
  if (!FDnsLookupHandle) {
    ReportError(HostName + ": can't start DNS lookup - " +
                WinsockErrorWithCode(Winsock::WSAGetLastError()));
    return;
  }
  if (FLookupDoneEarly) {
    FLookupDoneEarly = false;
    HandleLookupByName(FLookupDoneMessage);
  }
}

void TCustomAsyncSocket::HandleLookupByName(TMessage& Msg) {
  if (!FDnsLookupHandle) {
    FLookupDoneMessage = Msg;
    FLookupDoneEarly = true;
    return;
  }
  // An answer for another request, one already cancelled, is ignored.
  if (reinterpret_cast<HANDLE>(Msg.WParam) != FDnsLookupHandle) return;
  FDnsLookupHandle = nullptr;
  const WORD error = HIWORD(Msg.LParam);
  if (error == 0) CopyHostEntryAddresses(reinterpret_cast<const WS_hostent*>(FLookupBuffer));
  TriggerDnsLookupDone(error);
}

void TCustomAsyncSocket::CopyHostEntryAddresses(const WS_hostent* he) {
  if (he->h_addr_list) {
    // Every IPv4 address is copied in order; the first becomes FDnsResult.
    for (char** p = he->h_addr_list; *p; ++p) {
      WS_in_addr a;
      std::memcpy(&a.s_addr, *p, sizeof a.s_addr);
      FDnsResultList.Add(WinsockInetNtoa(a));
    }
  }
  if (FDnsResultList.Count() > 0) FDnsResult = FDnsResultList[0];
}

void TCustomAsyncSocket::CopyHostEntryNames(const WS_hostent* he) {
  // The official name comes first, then each non-empty alias.
  FDnsResult = he->h_name ? he->h_name : "";
  FDnsResultList.Add(FDnsResult);
  if (he->h_aliases)
    for (char** p = he->h_aliases; *p; ++p)
      if (**p) FDnsResultList.Add(*p);
}

void TCustomAsyncSocket::ReverseDnsLookup(const std::string& HostAddr) {
  // Empty addresses and those over 256 characters are refused.
  if (HostAddr.empty() || HostAddr.size() > 256) {
    ReportError("Reverse DNS Lookup: Invalid host name.");
    TriggerDnsLookupDone(WSAEINVAL);
    return;
  }
  if (FDnsLookupHandle) {
    Winsock::WSACancelAsyncRequest(FDnsLookupHandle);
    FDnsLookupHandle = nullptr;
  }
  FDnsResult.clear();
  FDnsResultList.Clear();
  // The text is converted without a check; FDnsLookupHandle being set marks the lookup as running.
  ULONG a = WinsockInetAddr(HostAddr);
  if (!FWindowHandle) {
    ReportError("Reverse DNS Lookup: Window not assigned");
    return;
  }
  FDnsLookupHandle = Winsock::WSAAsyncGetHostByAddr(
      FWindowHandle, WM_ASYNCGETHOSTBYADDR, reinterpret_cast<const char*>(&a), sizeof a, WS_AF_INET,
      FLookupBuffer, sizeof FLookupBuffer);
  if (!FDnsLookupHandle)
    ReportError(HostAddr + ": can't start reverse DNS lookup - " +
                WinsockErrorWithCode(Winsock::WSAGetLastError()));
}

void TCustomAsyncSocket::HandleLookupByAddr(TMessage& Msg) {
  if (!FDnsLookupHandle || reinterpret_cast<HANDLE>(Msg.WParam) != FDnsLookupHandle) return;
  FDnsLookupHandle = nullptr;
  const WORD error = HIWORD(Msg.LParam);
  if (error == 0) CopyHostEntryNames(reinterpret_cast<const WS_hostent*>(FLookupBuffer));
  TriggerDnsLookupDone(error);
}

void TCustomAsyncSocket::ReverseDnsLookupSync(const std::string& HostAddr) {
  if (HostAddr.empty() || HostAddr.size() > 256) {
    ReportError("Reverse DNS Lookup: Invalid host name.");
    TriggerDnsLookupDone(WSAEINVAL);
    return;
  }
  if (FDnsLookupHandle) {
    Winsock::WSACancelAsyncRequest(FDnsLookupHandle);
    FDnsLookupHandle = nullptr;
  }
  FDnsResult.clear();
  FDnsResultList.Clear();
  ULONG a = WinsockInetAddr(HostAddr);
  // Blocks the thread until the library answers; the result lists are filled as in the
  // asynchronous lookup.
  const WS_hostent* he =
      Winsock::gethostbyaddr(reinterpret_cast<const char*>(&a), sizeof a, WS_AF_INET);
  if (!he) {
    TriggerDnsLookupDone(static_cast<WORD>(Winsock::WSAGetLastError()));
    return;
  }
  CopyHostEntryNames(he);
  TriggerDnsLookupDone(0);
}

void TCustomAsyncSocket::CancelDnsLookup() {
  if (!FDnsLookupHandle) return;
  // The library refuses (10022) a lookup that has already finished and whose answer is still
  // queued for the window. That lookup is cancelled all the same: its answer no longer matches
  // the cleared handle and is ignored, so the caller hears 10004 instead of nothing.
  if (Winsock::WSACancelAsyncRequest(FDnsLookupHandle) != 0 &&
      Winsock::WSAGetLastError() != WSAEINVAL) {
    FDnsLookupHandle = nullptr;
    SocketError("WSACancelAsyncRequest");
    return;
  }
  FDnsLookupHandle = nullptr;
  // The caller hears WSAEINTR, except during destruction.
  if (!FDestroying) TriggerDnsLookupDone(WSAEINTR);
}
