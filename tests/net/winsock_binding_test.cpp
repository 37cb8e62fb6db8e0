/*
 * Tests the lazy Windows Sockets binding behind TNetSocket and the hidden message window each
 * socket owns. Constructing a socket only registers the window class. The first call through
 * Winsock loads and starts the library, and WSAIoctl also loads ws2_32. Destroying the last live
 * socket unloads both and unregisters the class, so every cycle starts from nothing. The last test
 * runs a table of rows in which a handler frees the socket with FreeLater inside a nested message
 * loop. TGuardedSocket detects any touch after deletion, and TWinsockFault injects closesocket and
 * setsockopt failures. The namespace-scope flags are shared with handlers that capture nothing,
 * and they are reset before each row.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "net/net_socket.h"
#include "net/socket_window.h"
#include "net/winsock_binding.h"
#include "platform/ascii_text.h"
#include "tests/net/guarded_socket.h"
#include "tests/net/net_test_peers.h"
#include "tests/net/winsock_fault.h"
#include "tests/support/message_pump.h"
#include "tests/support/test_paths.h"
#include "tests/support/udp_receiver.h"

TEST(WinsockBinding, SocketsAloneLoadNothingAndTheLastOneUnloads)
{
  // Every test here depends on starting with no socket alive and nothing loaded; a leftover from
  // an earlier test would throw off the counts below.
  ASSERT_EQ(LiveSocketCount(), 0);
  ASSERT_FALSE(WinsockLoaded());
  {
    TNetSocket a(nullptr);
    TNetSocket b(nullptr);
    EXPECT_EQ(LiveSocketCount(), 2);
    // Construction creates the hidden window's class, but loading waits for the first call through
    // the binding.
    EXPECT_TRUE(SocketWindowClassRegistered());
    EXPECT_FALSE(WinsockLoaded());
  }
  // Only the destruction of the last socket unregisters the class and leaves nothing loaded.
  EXPECT_EQ(LiveSocketCount(), 0);
  EXPECT_FALSE(WinsockLoaded());
  EXPECT_FALSE(SocketWindowClassRegistered());
}

TEST(WinsockBinding, LoadUnloadReloadCycle)
{
  ASSERT_FALSE(WinsockLoaded());
  // Three rounds show that an unload resets the binding fully, so each new first socket starts the
  // library and resolves its entry points again.
  for (int cycle = 0; cycle < 3; ++cycle) {
    auto s = std::make_unique<TNetSocket>(nullptr);
    // Counts are compared as deltas because earlier tests and cycles have already loaded and
    // unloaded.
    const int startups = WinsockStartupCount();
    const int resolves = WinsockResolveCount();
    // This first call through the binding is what loads the library; the socket's construction
    // above did not.
    Winsock::WSAGetLastError();
    EXPECT_TRUE(WinsockLoaded()) << cycle;
    EXPECT_EQ(WinsockStartupCount(), startups + 1) << cycle;
    // 0x0101 holds the default high and low parts, both 1; compare 0x0201 once ReqVerHigh is set
    // to 2 below.
    EXPECT_EQ(WinsockStartedVersion(), 0x0101) << cycle;
    EXPECT_EQ(WinsockResolveCount(), resolves + 2) << cycle;  // WSAStartup, then WSAGetLastError
    // A second call resolves nothing new, because the entry point found the first time is kept.
    Winsock::WSAGetLastError();
    EXPECT_EQ(WinsockResolveCount(), resolves + 2) << cycle;
    EXPECT_EQ(LiveSocketCount(), 1);
    // Destroying the only socket unloads the library at once, without waiting for anything else.
    s.reset();
    EXPECT_FALSE(WinsockLoaded()) << cycle;
    EXPECT_FALSE(Winsock2Loaded()) << cycle;
    EXPECT_EQ(LiveSocketCount(), 0);
    EXPECT_FALSE(SocketWindowClassRegistered()) << cycle;
  }
}

TEST(WinsockBinding, WsaIoctlLoadsWs2AndUnloadForgetsIt)
{
  auto s = std::make_unique<TNetSocket>(nullptr);
  DWORD bytes = 0;
  // INVALID_SOCKET makes the call itself fail, but WSAIoctl still has to be resolved first, and
  // that loads ws2_32 alongside wsock32.
  EXPECT_NE(Winsock::WSAIoctl(INVALID_SOCKET, 0, nullptr, 0, nullptr, 0, &bytes, nullptr, nullptr), 0);
  EXPECT_TRUE(WinsockLoaded());
  EXPECT_TRUE(Winsock2Loaded());
  s.reset();
  // Unloading forgets ws2_32 together with wsock32, so a later cycle must load it again.
  EXPECT_FALSE(Winsock2Loaded());
  EXPECT_FALSE(WinsockLoaded());
}

TEST(WinsockBinding, MissingEntryPointNamesItAndLeavesLibraryLoaded)
{
  auto s = std::make_unique<TNetSocket>(nullptr);
  try {
    // rfind with position 0 checks only that the message starts with this text, because the error
    // number that follows can vary.
    WinsockEntryPoint("NoSuchEntryPoint");
    FAIL() << "no exception";
  } catch (const ESocketException& e) {
    EXPECT_EQ(e.Message().rfind("Procedure NoSuchEntryPoint not found in wsock32.dll Error #", 0), 0u) << e.Message();
  }
  // A failed lookup leaves the library loaded, so the socket stays usable.
  EXPECT_TRUE(WinsockLoaded());
  try {
    Winsock2EntryPoint("NoSuchEntryPoint2");
    FAIL() << "no exception";
  } catch (const ESocketException& e) {
    EXPECT_EQ(e.Message().rfind("Procedure NoSuchEntryPoint2 not found in ws2_32.dll Error #", 0), 0u) << e.Message();
  }
}

TEST(WinsockBinding, LibrariesComeFromTheSystemFolderNotTheCurrentOne)
{
  // A worthless wsock32.dll in the current folder must not be the one loaded.
  const std::string dir = FreshTestDir("net_planted_dll");
  // Both library names are planted as plain text files, so picking either up from the current
  // folder would fail to load or fail the path check below.
  for (const char* name : {"wsock32.dll", "ws2_32.dll"}) {
    FILE* f = std::fopen((dir + "\\" + name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("not a library", f);
    std::fclose(f);
  }
  char previous[MAX_PATH];
  // Saved so the process's current folder can be set back after the check.
  GetCurrentDirectoryA(MAX_PATH, previous);
  ASSERT_TRUE(SetCurrentDirectoryA(dir.c_str()));
  {
    auto s = std::make_unique<TNetSocket>(nullptr);
    // With the planted files in the current folder, this call would throw if the loader took them.
    EXPECT_NO_THROW(Winsock::WSAGetLastError());
    char path[MAX_PATH];
    ASSERT_GT(GetModuleFileNameA(WinsockModule(), path, MAX_PATH), 0u);
    char system[MAX_PATH];
    GetSystemDirectoryA(system, MAX_PATH);
    // LowerAscii makes the comparison ignore case, as Windows file names do.
    EXPECT_EQ(LowerAscii(path), LowerAscii(std::string(system) + "\\wsock32.dll"));
  }
  SetCurrentDirectoryA(previous);
}

TEST(WinsockBinding, RequestedVersionCanChangeOnlyWhileUnloaded)
{
  auto s = std::make_unique<TNetSocket>(nullptr);
  // A fresh socket with the library not yet loaded, so any version may still be set.
  s->SetReqVerHigh(2);  // not loaded yet: accepted
  EXPECT_EQ(s->ReqVerHigh(), 2);
  Winsock::WSAGetLastError();
  // The started version puts the high part in the upper byte: high 2 and low 1 give 0x0201.
  EXPECT_EQ(WinsockStartedVersion(), 0x0201);
  EXPECT_NO_THROW(s->SetReqVerHigh(2));  // the same value: accepted at any time
  try {
    // Once the library is loaded, a different value is refused, and the message names the setter
    // that refused it.
    s->SetReqVerHigh(1);
    FAIL() << "no refusal";
  } catch (const ESocketException& e) {
    EXPECT_NE(e.Message().find(" in function SetReqVerHigh: WinSock version can't be changed now\r\n"),
              std::string::npos)
        << e.Message();
  }
  // The low part follows the same rule, and neither refusal changes the stored values.
  EXPECT_THROW(s->SetReqVerLow(0), ESocketException);
  EXPECT_EQ(s->ReqVerHigh(), 2);
  EXPECT_EQ(s->ReqVerLow(), 1);
  s.reset();
  // The last socket is gone, so the library is unloaded and a new socket may again pick any
  // version.
  TNetSocket t(nullptr);
  t.SetReqVerHigh(1);
  EXPECT_EQ(t.ReqVerHigh(), 1);
}

TEST(HiddenWindow, SlotIsPointerSizedAndHoldsTheWholeSocketPointer)
{
  TNetSocket s(nullptr);
  WNDCLASSA info;
  // The class is registered under the running program's module handle, so GetClassInfoA finds it
  // there.
  ASSERT_TRUE(GetClassInfoA(GetModuleHandleA(nullptr), "XSocketWindowClass", &info));
  // One LONG_PTR of extra window bytes lets a 64-bit build keep the full socket address instead of
  // a truncated 32-bit value.
  EXPECT_EQ(info.cbWndExtra, static_cast<int>(sizeof(LONG_PTR)));
  // Slot 0 holds the address of the socket that owns the window.
  EXPECT_EQ(GetWindowLongPtrA(s.HiddenWindow(), 0), reinterpret_cast<LONG_PTR>(&s));
  char name[64];
  GetClassNameA(s.HiddenWindow(), name, sizeof(name));
  EXPECT_STREQ(name, "XSocketWindowClass");
}

TEST(HiddenWindow, OtherMessagesGetTheDefaultProcedure)
{
  // Answers that a procedure returning 0 cannot give: the default one stores
  // the title and reports it back.
  TNetSocket s(nullptr);
  const HWND window = s.HiddenWindow();
  EXPECT_EQ(SendMessageA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("title")), TRUE);
  EXPECT_EQ(SendMessageA(window, WM_GETTEXTLENGTH, 0, 0), 5);
  char title[16] = "";
  // WM_GETTEXT returns the count copied without the terminator: 5 for "title" in a 16-byte buffer.
  EXPECT_EQ(SendMessageA(window, WM_GETTEXT, sizeof(title), reinterpret_cast<LPARAM>(title)), 5);
  EXPECT_STREQ(title, "title");
}

TEST(HiddenWindow, TestExceptionMessageReachesBackgroundHandler)
{
  TNetSocket s(nullptr);
  std::string seen;
  bool closeOffered = false;
  // The handler checks that the sender is the socket itself and records whether it was offered the
  // chance to close.
  s.OnBgException = [&](TObject* sender, Exception& e, bool& canClose) {
    EXPECT_EQ(sender, &s);
    seen = e.Message();
    closeOffered = canClose;
  };
  // The message is posted, not sent, so it is handled only once a message loop runs, and
  // PumpMessagesUntil supplies that loop.
  PostMessageA(s.HiddenWindow(), WM_SOCKET_TEST_EXCEPTION, 0, 0);
  EXPECT_TRUE(PumpMessagesUntil([&] { return !seen.empty(); }, std::chrono::milliseconds(20000)));
  EXPECT_EQ(seen, "Test exception in NetSocket");
  EXPECT_TRUE(closeOffered);
}

TEST(HiddenWindow, FreeLaterDestroysTheSocketFromTheMessageLoop)
{
  auto* s = new TNetSocket(nullptr);
  const HWND window = s->HiddenWindow();
  // FreeLater only schedules the destruction; right after it, the window and the socket both still
  // exist.
  s->FreeLater();
  EXPECT_TRUE(IsWindow(window));
  EXPECT_EQ(LiveSocketCount(), 1);
  // The scheduled request is handled from the message loop, which destroys the socket and its
  // hidden window with it.
  EXPECT_TRUE(PumpMessagesUntil([&] { return LiveSocketCount() == 0; }, std::chrono::milliseconds(20000)));
  EXPECT_FALSE(IsWindow(window));
}

namespace {

// The handlers capture nothing: their storage lies in the socket they free.
// Each frees the socket once and runs a message loop until it is gone, as a
// handler that shows a message box does; the destruction may fire handlers
// again, which then do nothing.
bool freeRequested = false;
// A row sets this to make FreeSender throw after the socket is gone, to check that an exception
// leaving a handler after the free touches nothing.
bool throwAfterFree = false;
// Read by the capture-free OnChangeState lambda that FreeOnEntering installs.
TSocketState freeOnEntering = wsInvalidState;
// Incremented by the OnBgException handler each row installs; every row expects it to stay 0.
int backgroundExceptions = 0;
// Incremented by OnDnsLookupDone in LookUpNoName; it stays 0 when the refused lookup frees the
// socket.
int lookupsDone = 0;

bool SocketsGone()
{
  // Pumping is needed because deletion after FreeLater happens only when the loop handles the
  // request; the wait gives up after 20 seconds.
  return PumpMessagesUntil([] { return LiveSocketCount() == 0; }, std::chrono::milliseconds(20000));
}

void FreeSender(TObject* sender)
{
  // Guards against re-entry: destroying the socket may fire handlers again, and a second FreeLater
  // would reach a freed socket.
  if (freeRequested)
    return;
  freeRequested = true;
  static_cast<TNetSocket*>(sender)->FreeLater();
  // This nested loop works like a modal box shown in a handler. It returns once TGuardedSocket
  // reports the delete, so the handler's caller resumes with its socket already gone.
  PumpMessagesUntil([] { return TGuardedSocket::Deleted(); }, std::chrono::milliseconds(20000));
  if (throwAfterFree)
    throw ESocketException("after the free");
}

// Fits FreeSender to any handler signature by ignoring every argument after the sender, e.g.
// FreeInAMessageLoop<std::uint16_t> for OnSessionClosed.
template <class... TArgs>
void FreeInAMessageLoop(TObject* sender, TArgs...)
{
  FreeSender(sender);
}

// Frees the socket when it enters state.
void FreeOnEntering(TNetSocket& s, TSocketState state)
{
  freeOnEntering = state;
  // Captures nothing, so none of its state lives in the freed socket; the target state comes from
  // freeOnEntering.
  s.OnChangeState = [](TObject* sender, TSocketState, TSocketState to) {
    if (to == freeOnEntering)
      FreeSender(sender);
  };
}

void FreeThenKeepTheData(TObject* sender, int, bool& clearData)
{
  FreeSender(sender);
  clearData = false;
}

// Looks up an empty name, which is refused to OnError, whose handler frees
// the socket: no lookup-done follows.
void LookUpNoName(TNetSocket& s, void (TNetSocket::*lookup)(const std::string&))
{
  s.OnError = FreeInAMessageLoop<>;
  s.OnDnsLookupDone = [](TObject*, std::uint16_t) { ++lookupsDone; };
  (s.*lookup)("");
  EXPECT_EQ(lookupsDone, 0);
}

// A handle made outside the component, unconnected.
SOCKET OutsideHandle()
{
  // Starts Windows Sockets for the direct socket call below.
  StartPeerWinsock();
  return socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
}

bool HandleOpen(SOCKET handle)
{
  int type = 0;
  int len = sizeof(type);
  // SO_TYPE can be read on any open socket, so success means the handle is still open and failure
  // means it has been closed.
  return getsockopt(handle, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &len) == 0;
}

}  // namespace

TEST(HiddenWindow, FreeLaterInsideAHandlerThatRunsAMessageLoopLeavesTheSocketUntouched)
{
  using namespace std::chrono_literals;
  // Each row leaves the socket freed by one of its handlers, inside an event
  // or inside an operation the test calls; nothing may touch it afterwards.
  // A row's run gets the port of a listener that never accepts.
  enum TStart { Closed, Connected };
  // Shared by two rows: it connects to a peer that sends "held" and frees the socket in
  // OnSessionConnected; the peer lives only for this call.
  const auto freeWhenConnected = [](TGuardedSocket* s, int) {
    TPeerServer peer(SendsThenReads("held"));
    s->OnSessionConnected = FreeInAMessageLoop<std::uint16_t>;
    ConnectTcp(*s, peer.Port());
    EXPECT_TRUE(SocketsGone());
  };
  // Each row has a name for SCOPED_TRACE, a run that gets the socket and the idle listener's port,
  // a starting state, and faults to inject while the socket lives.
  const struct {
    const char* name;
    std::function<void(TGuardedSocket* s, int port)> run;
    TStart start = Closed;
    TWinsockFaults faults = {};
  } cases[] = {
      {"connected", freeWhenConnected},
      {"connected, then throws",
       [&](TGuardedSocket* s, int port) {
         throwAfterFree = true;
         freeWhenConnected(s, port);
       }},
      {"held bytes offered again, then throws",
       [](TGuardedSocket* s, int) {
         TPeerServer peer(SendsThenReads("held"));
         throwAfterFree = true;
         s->AssignLineMode(true);
         ConnectTcp(*s, peer.Port());
         // "held" arrives without a line end, so line mode holds its four bytes. Leaving line mode
         // then offers them again to OnDataAvailable, which frees the socket.
         ASSERT_TRUE(PumpMessagesUntil([&] { return s->HeldCount() == 4; }, 20000ms));
         s->OnDataAvailable = FreeInAMessageLoop<std::uint16_t>;
         s->AssignLineMode(false);
         EXPECT_TRUE(SocketsGone());
       }},
      {"OnLineLimitExceeded frees it, then keeps the data",
       [](TGuardedSocket* s, int) {
         TPeerServer peer(SendsThenReads(std::string(20, 'x')));
         s->AssignLineMode(true);
         // Twenty 'x' with no line end pass the limit of 10 and fire OnLineLimitExceeded.
         s->LineLimit = 10;
         s->OnLineLimitExceeded = FreeThenKeepTheData;
         ConnectTcp(*s, peer.Port());
         EXPECT_TRUE(SocketsGone());
       }},
      {"an exception's OnBgException frees it",
       [](TGuardedSocket* s, int) {
         s->OnBgException = FreeInAMessageLoop<Exception&, bool&>;
         PostMessageA(s->HiddenWindow(), WM_SOCKET_TEST_EXCEPTION, 0, 0);
         EXPECT_TRUE(SocketsGone());
       }},
      // Operations the application calls.
      {"SendText while connecting, the close it reports frees it",
       [](TGuardedSocket* s, int port) {
         s->OnSessionClosed = FreeInAMessageLoop<std::uint16_t>;
         ConnectTcp(*s, port);
         // Sending before the connection is established returns -1, and the close the component
         // then reports frees the socket.
         EXPECT_EQ(s->SendText("x"), -1);
       }},
      {"SendText while connecting, its change to closed frees it",
       [](TGuardedSocket* s, int port) {
         FreeOnEntering(*s, wsClosed);
         ConnectTcp(*s, port);
         EXPECT_EQ(s->SendText("x"), -1);
       }},
      {"FlushSendQueue, OnSendData frees it",
       [](TGuardedSocket* s, int) {
         // A refused first block leaves the rest queued for the flush.
         s->OnSendData = [](TObject*, int) { throw ESocketException("first block"); };
         EXPECT_THROW(s->SendText(std::string(3 * 1460, 'x')), ESocketException);
         ASSERT_FALSE(s->SendQueueEmpty());
         // The flush sends the queued remainder, and the first OnSendData frees the socket partway
         // through it.
         s->OnSendData = FreeInAMessageLoop<int>;
         s->FlushSendQueue();
       },
       Connected},
      {"Dup, the old session's change to closed frees it",
       [](TGuardedSocket* s, int) {
         const SOCKET given = OutsideHandle();
         FreeOnEntering(*s, wsClosed);
         // Dup takes over the given handle. The connected session the socket had moves to
         // wsClosed, and that change frees the socket.
         s->Dup(given);
         EXPECT_FALSE(HandleOpen(given));  // handed over, so closed
       },
       Connected},
      {"Dup, its refused linger reported to OnError frees it",
       [](TGuardedSocket* s, int) {
         const SOCKET given = OutsideHandle();
         s->OnError = FreeInAMessageLoop<>;
         // The injected refusal of SO_LINGER inside Dup goes to OnError, whose handler frees the
         // socket.
         s->Dup(given);
         EXPECT_FALSE(HandleOpen(given));
       },
       Closed,
       {.RefusedOption = SO_LINGER}},
      {"Dup, its refused linger reported to OnError frees it, then throws",
       [](TGuardedSocket* s, int) {
         const SOCKET given = OutsideHandle();
         throwAfterFree = true;
         s->OnError = FreeInAMessageLoop<>;
         // The exception thrown after the free leaves OnError and comes out of Dup to the caller.
         EXPECT_THROW(s->Dup(given), ESocketException);
         EXPECT_FALSE(HandleOpen(given));
       },
       Closed,
       {.RefusedOption = SO_LINGER}},
      {"Connect, OnChangeState(wsOpened) frees it",
       [](TGuardedSocket* s, int port) {
         FreeOnEntering(*s, wsOpened);
         ConnectTcp(*s, port);
       }},
      {"Connect over TCP, its refused linger reported to OnError frees it",
       [](TGuardedSocket* s, int port) {
         s->OnError = FreeInAMessageLoop<>;
         ConnectTcp(*s, port);
       },
       Closed,
       {.RefusedOption = SO_LINGER}},
      {"Connect over TCP, its refused bind reported to OnError frees it",
       [](TGuardedSocket* s, int port) {
         s->AssignLocalAddr("127.0.0.1");
         // Binding to the listener's own address and port is refused, and the refusal goes to
         // OnError.
         s->AssignLocalPort(std::to_string(port));  // the listener's
         s->OnError = FreeInAMessageLoop<>;
         ConnectTcp(*s, port);
       }},
      {"Connect over UDP, its refused bind reported to OnError frees it",
       [](TGuardedSocket* s, int) {
         // Holding this UDP port makes the socket's bind to the same port fail.
         TUdpReceiver held("127.0.0.1");
         s->AssignLocalAddr("127.0.0.1");
         s->AssignLocalPort(std::to_string(held.Port()));
         s->OnError = FreeInAMessageLoop<>;
         ConnectUdp(*s);
       }},
      {"relayed Connect, OnChangeState(wsOpened) frees it, then throws",
       [](TGuardedSocket* s, int port) {
         throwAfterFree = true;
         FreeOnEntering(*s, wsOpened);
         EXPECT_THROW(ConnectViaRelay(*s, port, "5"), ESocketException);
       }},
      {"RunAndWait, the call it runs frees it",
       [](TGuardedSocket* s, int port) {
         FreeOnEntering(*s, wsOpened);
         bool done = false;
         EXPECT_EQ(s->RunAndWait([&] { ConnectTcp(*s, port); }, done), 12001);
       }},
      {"Listen, OnChangeState(wsBound) frees it",
       [](TGuardedSocket* s, int) {
         FreeOnEntering(*s, wsBound);
         // Port "0" lets the system choose a free port, so the listen passes through wsBound and
         // then wsListening.
         ListenOn(*s, "tcp", "127.0.0.1", "0");
       }},
      {"Listen, OnChangeState(wsListening) frees it",
       [](TGuardedSocket* s, int) {
         FreeOnEntering(*s, wsListening);
         ListenOn(*s, "tcp", "127.0.0.1", "0");
       }},
      {"Listen, its refused bind reported to OnError frees it",
       [](TGuardedSocket* s, int) {
         TUdpReceiver held("127.0.0.1");
         s->OnError = FreeInAMessageLoop<>;
         ListenOn(*s, "udp", "127.0.0.1", std::to_string(held.Port()));
       }},
      {"DnsLookup of no name, OnError frees it",
       [](TGuardedSocket* s, int) { LookUpNoName(*s, &TNetSocket::DnsLookup); }},
      {"ReverseDnsLookup of no address, OnError frees it",
       [](TGuardedSocket* s, int) { LookUpNoName(*s, &TNetSocket::ReverseDnsLookup); }},
      {"AbortSession, its failed linger reported to OnError frees it",
       [](TGuardedSocket* s, int) {
         // With the handle already closed, the component's own calls on it fail, and AbortSession
         // reports that failure to OnError.
         Winsock::closesocket(s->SocketHandle());  // behind the component's back
         s->OnError = FreeInAMessageLoop<>;
         s->AbortSession();
       },
       Connected},
      // Closing.
      {"CloseConnection, OnSessionClosed frees it",
       [](TGuardedSocket* s, int) {
         s->OnSessionClosed = FreeInAMessageLoop<std::uint16_t>;
         s->CloseConnection();
       },
       Connected},
      {"CloseConnection, OnChangeState(wsClosed) frees it",
       [](TGuardedSocket* s, int) {
         FreeOnEntering(*s, wsClosed);
         s->CloseConnection();
       },
       Connected},
      {"CloseConnection after a failed close, OnChangeState(wsClosed) frees it",
       [](TGuardedSocket* s, int) {
         Winsock::closesocket(s->SocketHandle());  // behind the component's back
         // The first close's error is swallowed so the handle is dropped; the second close then
         // starts from INVALID_SOCKET.
         s->OnError = [](TObject*) {};
         s->CloseConnection();
         ASSERT_EQ(s->SocketHandle(), INVALID_SOCKET);
         FreeOnEntering(*s, wsClosed);
         s->CloseConnection();
       },
       Connected},
      {"CloseConnection that would block, its pump runs a pending FreeLater",
       [](TGuardedSocket* s, int) {
         // FreeLater comes before the close, so the pump inside the blocked close runs the pending
         // free.
         s->FreeLater();
         s->CloseConnection();
       },
       Connected,
       {.ClosesThatWouldBlock = 1}},
  };
  // No thread of its own, which could take the value of a handle closed here.
  TIdleListener listener;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Handlers of the previous row leave these set, so each row starts them over.
    freeRequested = false;
    throwAfterFree = false;
    backgroundExceptions = 0;
    lookupsDone = 0;
    {
      // The fault is created before the socket and dropped at the end of the block, after the
      // socket is gone, as TWinsockFault requires.
      std::optional<TWinsockFault> fault;
      if (c.faults.ClosesThatWouldBlock != 0 || c.faults.RefusedOption != 0)
        fault.emplace(c.faults);
      auto* s = new TGuardedSocket(nullptr);
      // Counts exceptions the component catches in the background; every row expects none.
      s->OnBgException = [](TObject*, Exception&, bool&) { ++backgroundExceptions; };
      try {
        if (c.start == Connected) {
          ASSERT_TRUE(ConnectAndWait(*s, listener.Port()));
        }
        c.run(s, listener.Port());
      } catch (const std::exception& e) {
        ADD_FAILURE() << "thrown: " << e.what();
      }
      EXPECT_TRUE(SocketsGone());
      // Extra pumping lets any message still posted to the freed socket arrive, so a late touch
      // shows up in FirstTouch.
      PumpMessagesFor(50ms);
    }
    // This is checked after the fault has been destroyed and the socket deleted.
    EXPECT_FALSE(WinsockLoaded());  // nothing the socket held outlives it
    EXPECT_TRUE(TGuardedSocket::Deleted());
    EXPECT_EQ(TGuardedSocket::FirstTouch(), "");
    EXPECT_EQ(backgroundExceptions, 0);
    TGuardedSocket::ReleaseGrave();
  }
}
