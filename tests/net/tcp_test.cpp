#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "net/net_socket.h"
#include "net/winsock_binding.h"
#include "tests/net/event_recorder.h"
#include "tests/net/net_test_peers.h"
#include "tests/support/message_pump.h"

using namespace std::chrono_literals;

namespace {

std::string Pattern(std::size_t size)
{
  std::string data(size, '\0');
  for (std::size_t i = 0; i < size; ++i)
    data[i] = static_cast<char>((i * 7 + i / 1000) & 0xFF);
  return data;
}

// Waits, without handling anything, until a select notification is queued
// for the socket's hidden window.
bool WaitForQueuedSelect(TNetSocket& s, std::chrono::milliseconds timeout)
{
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  MSG pending;
  while (!PeekMessageA(&pending, s.HiddenWindow(), WM_SOCKET_SELECT, WM_SOCKET_SELECT, PM_NOREMOVE)) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    Sleep(5);
  }
  return true;
}

// A socket with its events recorded, connected to a peer that reads until
// the close; the log starts empty.
class ConnectedTcp : public testing::Test {
protected:
  void SetUp() override
  {
    events.Attach(s);
    // The peer's accept is done, so no handle value closed in a test can be
    // handed to it.
    ConnectTcp(s, peer.Port());
    ASSERT_TRUE(PumpMessagesUntil([&] { return s.State() == wsConnected && peer.Accepted() == 1; }, 20000ms));
    events.Log.clear();
  }

  TPeerServer peer{[](SOCKET c) { ReadAll(c); }};
  TEventRecorder events;  // outlives the socket, whose destruction may still report
  TNetSocket s{nullptr};
};

}  // namespace

TEST(Tcp, EventOrderOfARequestReplyExchange)
{
  std::string request;
  TPeerServer peer([&](SOCKET c) {
    request = ReadAll(c, 6);
    SendAll(c, "IP:127.0.0.9 done");
  });
  TNetSocket s(nullptr);
  TEventRecorder events;
  events.Attach(s);
  std::string reply;
  s.OnSessionConnected = [&](TObject*, std::uint16_t e) {
    events.Log.push_back("connected " + std::to_string(e));
    EXPECT_EQ(s.SendText("hello\n"), 6);
    events.Log.push_back("send returned");
  };
  s.OnDataAvailable = [&](TObject*, std::uint16_t e) {
    events.Log.push_back("data " + std::to_string(e));
    reply += ReadWaiting(s);
  };
  int readAtClose = -1;
  s.OnSessionClosed = [&](TObject*, std::uint16_t e) {
    events.Log.push_back("closed " + std::to_string(e));
    readAtClose = s.ReadCount();
  };
  ConnectTcp(s, peer.Port());
  EXPECT_EQ(s.State(), wsConnecting);
  events.Log.push_back("connect returned");
  ASSERT_TRUE(PumpMessagesUntil([&] { return s.State() == wsClosed; }, 20000ms));
  EXPECT_EQ(request, "hello\n");
  EXPECT_EQ(reply, "IP:127.0.0.9 done");
  const std::vector<std::string> expected = {StateText(wsClosed, wsOpened),
                                             StateText(wsOpened, wsConnecting),
                                             "connect returned",
                                             StateText(wsConnecting, wsConnected),
                                             "connected 0",
                                             "send returned",
                                             "sent 0",
                                             "data 0",
                                             "closed 0",
                                             StateText(wsConnected, wsClosed)};
  EXPECT_EQ(events.Folded({"sent 0", "data 0"}), expected);
  EXPECT_EQ(readAtClose, 17);  // what the handler received, until the close resets it
  EXPECT_EQ(s.ReadCount(), 0);
}

TEST_F(ConnectedTcp, ClientCloseFiresStateThenClosedOnceAndRestoresDefaults)
{
  s.CloseConnection();
  s.CloseConnection();
  EXPECT_EQ(events.Log, (std::vector<std::string>{StateText(wsConnected, wsClosed), "closed 0"}));
  EXPECT_EQ(s.Proto(), "tcp");
  EXPECT_EQ(s.LocalPort(), "0");
  TNetSocket never(nullptr);
  TEventRecorder quiet;
  quiet.Attach(never);
  never.CloseConnection();
  EXPECT_TRUE(quiet.Log.empty());
}

TEST(Tcp, FourMegabytesReachASlowReaderIntact)
{
  const std::string data = Pattern(4 * 1024 * 1024);
  std::string received;
  std::atomic<std::size_t> receivedCount{0};
  TPeerServer peer([&](SOCKET c) {
    char buffer[16384];
    for (;;) {
      const int n = recv(c, buffer, sizeof(buffer), 0);
      if (n <= 0)
        break;
      received.append(buffer, static_cast<std::size_t>(n));
      receivedCount = received.size();
      if (received.size() % (256 * 1024) < sizeof(buffer))
        Sleep(2);  // slower than the sender
    }
  });
  TNetSocket s(nullptr);
  int dataSent = 0;
  long long handedOver = 0;
  s.OnSessionConnected = [&](TObject*, std::uint16_t) {
    EXPECT_EQ(s.Send(data.data(), static_cast<int>(data.size())), static_cast<int>(data.size()));
  };
  s.OnSendData = [&](TObject*, int n) { handedOver += n; };
  s.OnDataSent = [&](TObject*, std::uint16_t) { ++dataSent; };
  ConnectTcp(s, peer.Port());
  ASSERT_TRUE(PumpMessagesUntil([&] { return dataSent > 0 && s.SendQueueEmpty(); }, 30000ms));
  EXPECT_EQ(handedOver, static_cast<long long>(data.size()));
  // The default linger (on, 0 s) makes the close abortive: bytes still in
  // flight would be thrown away, so the reader must have had them first.
  ASSERT_TRUE(PumpMessagesUntil([&] { return receivedCount.load() >= data.size(); }, 30000ms));
  s.CloseConnection();
  ASSERT_TRUE(peer.WaitSessions(1, 20000));
  EXPECT_EQ(received.size(), data.size());
  EXPECT_TRUE(received == data);
}

TEST(Tcp, HandlerThatNeverReadsDoesNotHangTheLoop)
{
  TPeerServer peer([](SOCKET c) {
    SendAll(c, std::string(1000, 'x'));
    shutdown(c, SD_SEND);
    Sleep(300);
  });
  TNetSocket s(nullptr);
  int calls = 0;
  s.OnDataAvailable = [&](TObject*, std::uint16_t) { ++calls; };
  ConnectTcp(s, peer.Port());
  ASSERT_TRUE(PumpMessagesUntil([&] { return calls > 0; }, 20000ms));
  PumpMessagesFor(300ms);
  EXPECT_LE(calls, 3);  // offered again per notification, never in an endless loop
  EXPECT_EQ(s.RcvdCount(), 1000);
  s.CloseConnection();
  EXPECT_EQ(s.State(), wsClosed);
}

TEST(Tcp, UnclaimedDataIsDrainedAndThePeerCloseEndsTheSession)
{
  TPeerServer peer([](SOCKET c) { SendAll(c, std::string(3000, 'y')); });
  TNetSocket s(nullptr);
  int closes = 0;
  int readAtClose = -1;
  s.OnSessionClosed = [&](TObject*, std::uint16_t e) {
    closes += e == 0;
    readAtClose = s.ReadCount();
  };
  ConnectTcp(s, peer.Port());
  ASSERT_TRUE(PumpMessagesUntil([&] { return s.State() == wsClosed; }, 20000ms));
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(readAtClose, 0);  // the drain bypasses ReceiveData
}

TEST(Tcp, RefusedConnectReportsInSessionConnectedAndCloses)
{
  TNetSocket s(nullptr);
  TEventRecorder events;
  events.Attach(s);
  ConnectTcp(s, UnusedTcpPort());
  ASSERT_TRUE(PumpMessagesUntil([&] { return s.State() == wsClosed; }, 20000ms));
  const std::vector<std::string> expected = {StateText(wsClosed, wsOpened),        StateText(wsOpened, wsConnecting),
                                             StateText(wsConnecting, wsConnected), "connected 10061",
                                             StateText(wsConnected, wsClosed),     "closed 0"};
  EXPECT_EQ(events.Log, expected);
}

TEST(Tcp, SendWhenNotConnectedReportsWithItsText)
{
  TNetSocket s(nullptr);
  try {
    s.SendText("x");
    FAIL() << "no report";
  } catch (const ESocketException& e) {
    EXPECT_EQ(e.Message(), "Error 10057 in function Send\r\nSocket is not connected");
  }
  int errors = 0;
  s.OnError = [&](TObject*) { ++errors; };
  EXPECT_EQ(s.SendText("x"), -1);
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(s.LastError(), 10057);
  EXPECT_EQ(s.SendText(""), 0);  // no check at all for an empty text
  EXPECT_EQ(errors, 1);
}

TEST(Tcp, SendWhileConnectingClosesFirstThenReports)
{
  TPeerServer peer([](SOCKET c) { ReadAll(c); });
  TNetSocket s(nullptr);
  TEventRecorder events;
  events.Attach(s);
  s.OnError = [&](TObject*) { events.Log.push_back("error " + std::to_string(s.LastError())); };
  ConnectTcp(s, peer.Port());
  ASSERT_EQ(s.State(), wsConnecting);
  events.Log.clear();
  EXPECT_EQ(s.SendText("early"), -1);
  EXPECT_EQ(events.Log, (std::vector<std::string>{"closed 10057", StateText(wsConnecting, wsClosed), "error 10057"}));
  EXPECT_EQ(s.SocketHandle(), INVALID_SOCKET);
  PumpMessagesFor(100ms);
}

TEST_F(ConnectedTcp, ResetReportClosesBeforeItsStateChangeWithItsText)
{
  Winsock::WSASetLastError(WSAECONNRESET);
  try {
    s.ReportSocketError("recv");
    FAIL() << "no report";
  } catch (const ESocketException& e) {
    EXPECT_EQ(e.Message(), "Error 10054 in function recv\r\nConnection reset by peer");
  }
  EXPECT_EQ(events.Log, (std::vector<std::string>{"closed 10054", StateText(wsConnected, wsClosed)}));
  EXPECT_EQ(s.LastError(), 10054);
  EXPECT_EQ(s.State(), wsClosed);
}

TEST(Tcp, PeerResetDuringSendingClosesTheSessionOnce)
{
  std::atomic<bool> go{false};
  TPeerServer peer([&](SOCKET c) {
    linger hard{1, 0};
    setsockopt(c, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&hard), sizeof(hard));
    while (!go)
      Sleep(5);
  });
  TNetSocket s(nullptr);
  TEventRecorder events;
  events.Attach(s);
  s.OnError = [&](TObject*) { events.Log.push_back("error"); };
  ASSERT_TRUE(ConnectAndWait(s, peer.Port()));
  // Wine reports the peer's reset as a plain FD_CLOSE with no error; with
  // notifications paused the reset shows in the send path instead.
  s.PauseEvents();
  go = true;
  ASSERT_TRUE(peer.WaitSessions(1, 20000));
  const std::string chunk(8192, 'r');
  ASSERT_TRUE(PumpMessagesUntil(
      [&] {
        if (s.State() == wsConnected)
          s.SendText(chunk);
        return s.State() == wsClosed;
      },
      20000ms));
  int closes = 0;
  for (const auto& e : events.Log)
    closes += e.rfind("closed ", 0) == 0;
  EXPECT_EQ(closes, 1);
  std::string all;
  for (const auto& e : events.Log)
    all += e + "; ";
  EXPECT_TRUE(events.Has("closed 10054") || events.Has("closed 10053")) << all;
}

TEST(Tcp, SendFailureThatEndsTheSessionReportsItsCloseOnlyToThatSession)
{
  // An adopted handle that is not connected: the first send fails with an
  // error that ends the session.
  TPeerServer peer([](SOCKET c) { ReadAll(c); });
  for (const bool reopen : {false, true}) {
    SCOPED_TRACE(reopen ? "reopened in OnChangeState" : "stays closed");
    TNetSocket s(nullptr);
    TEventRecorder events;
    events.Attach(s);
    s.OnChangeState = [&, inner = s.OnChangeState](TObject* sender, TSocketState from, TSocketState to) {
      inner(sender, from, to);
      if (reopen && to == wsClosed && events.Count(StateText(wsConnected, wsClosed)) == 1)
        ConnectTcp(s, peer.Port());
    };
    s.Dup(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    events.Log.clear();
    EXPECT_EQ(s.SendText("x"), 1);
    // Wine's send gives WSAECONNRESET here, Windows' WSAENOTCONN.
    EXPECT_EQ(events.Has("closed 10054") || events.Has("closed 10057"), !reopen);
    EXPECT_EQ(s.State(), reopen ? wsConnecting : wsClosed);
    s.OnChangeState = nullptr;
    s.CloseConnection();
  }
}

TEST_F(ConnectedTcp, ZeroLengthSendLeavesTheQueueEmpty)
{
  EXPECT_EQ(s.Send("x", 0), 0);
  EXPECT_TRUE(s.SendQueueEmpty());
  EXPECT_EQ(s.Send(nullptr, 0), 0);
  EXPECT_TRUE(s.SendQueueEmpty());
  s.FlushSendQueue();  // returns at once: nothing waits
  s.CloseConnection();
}

TEST_F(ConnectedTcp, DataSentFiresAfterSendReturned)
{
  PumpMessagesFor(50ms);
  events.Log.clear();
  EXPECT_EQ(s.Send(std::string(100, 'a').data(), 100), 100);
  events.Log.push_back("returned");
  PumpMessagesUntil([&] { return events.Log.size() == 2; }, 20000ms);
  EXPECT_EQ(events.Log, (std::vector<std::string>{"returned", "sent 0"}));
  s.CloseConnection();
}

TEST(Tcp, HandlerExceptionsReachBackgroundHandlingAndAbortUnlessCleared)
{
  // The send path catches on its own; the receive loop ends and swallows what
  // its data handler throws. Winsock reports neither new bytes nor the peer's
  // close before something is received, so what still waits is offered again,
  // and a handler that fails on that offer too, having taken nothing from any
  // source since, goes to the background handling; a session that handling
  // keeps is offered what waits again a little later. Once: the data handler
  // throws at its first call only, before or after it took what it was
  // offered; twice: at its first two calls, before reading. After reading: at
  // every call, once it took its line or datagram. Alternating: at every other
  // call, returning at the others without reading.
  enum TThrow { Always, OnceBeforeReading, OnceAfterReading, TwiceBeforeReading, AfterReading, Alternating };
  const char* const throwNames[] = {
      "always", "once before reading", "once after reading", "twice before reading", "after reading", "alternating"};
  // What the application does once the background handling kept the session.
  enum TThen { Wait, FlushABigSend, ReconnectToAPendingPeer };
  const char* const thenNames[] = {"", ", then flushes a big send", ", then reconnects"};
  // Past this many calls an alternating handler reads, which ends a busy loop
  // that would otherwise never let the test go on.
  constexpr int kBusyLoopCalls = 2000;
  // Paced offers come a few times a second; a busy loop makes thousands.
  constexpr int kGenerousCallBound = 200;
  // Longer than the pace of the offers to a kept session.
  constexpr auto kPastTheNextOffer = 300ms;
  constexpr int kDatagrams = 20;
  const std::string datagram = "datagram";
  TIdleListener pending(true);
  struct {
    bool inDataHandler;
    bool clearCanClose;
    bool throwStd;
    TThrow when;
    bool lineMode;
    TSocketState after;
    bool udp = false;  // a UDP listener, sent kDatagrams datagrams
    TThen then = Wait;
  } cases[] = {{false, false, false, Always, false, wsClosed},
               {false, true, false, Always, false, wsConnected},
               {false, false, true, Always, false, wsClosed},
               {true, false, false, Always, false, wsClosed},
               {true, false, true, Always, false, wsClosed},
               {true, false, false, OnceBeforeReading, false, wsClosed},
               {true, false, false, OnceBeforeReading, true, wsClosed},
               {true, false, false, OnceAfterReading, true, wsClosed},
               {true, true, false, TwiceBeforeReading, false, wsClosed},
               {true, false, false, AfterReading, false, wsConnected, true},
               {true, false, false, AfterReading, true, wsClosed},
               {true, true, false, Alternating, false, wsConnected, false, FlushABigSend},
               {true, true, false, Always, false, wsConnecting, false, ReconnectToAPendingPeer}};
  for (const auto& c : cases) {
    // The peer sends the rest and closes only once the first part was read.
    const bool peerFinishes = c.when != Always && c.when != Alternating && !c.udp;
    const bool failsTwiceOnTheSameBytes = c.when == Always || c.when == TwiceBeforeReading || c.when == Alternating;
    SCOPED_TRACE(std::string(c.inDataHandler ? "data" : "sent") + ", throws " + throwNames[c.when] +
                 (c.lineMode ? ", line mode" : "") + (c.udp ? ", udp" : "") + thenNames[c.then]);
    // Lines held behind the one that failed must come without new bytes. The
    // line the peer sends later arrives while the handler of the one before
    // it runs.
    std::string first = c.lineMode ? "a\r\nb\r\n" : c.udp ? "" : "reply";
    const std::string later = c.lineMode ? "later\r\n" : "later";
    for (int i = 0; c.udp && i < kDatagrams; ++i)
      first += datagram;
    std::atomic<bool> firstRead{false};
    // A kept session that took what waited is offered nothing more until more
    // comes: the peer keeps quiet a while to show it.
    std::atomic<bool> peerQuiet{false};
    TPeerServer peer([&](SOCKET sock) {
      SendAll(sock, first);
      if (!peerFinishes) {
        if (c.then == FlushABigSend)
          Sleep(300);  // the big send waits in the queue meanwhile
        ReadAll(sock);
        return;
      }
      for (int i = 0; i < 4000 && !firstRead; ++i)
        Sleep(5);
      if (c.clearCanClose) {
        peerQuiet = true;
        Sleep(500);
        peerQuiet = false;
      }
      SendAll(sock, later);
    });
    TNetSocket s(nullptr);
    s.AssignLineMode(c.lineMode);
    std::string seen;
    std::string got;
    int thrown = 0;
    int calls = 0;
    int callsWhilePeerQuiet = 0;
    int closedEvents = 0;
    const auto fail = [&](TObject*, std::uint16_t) {
      ++thrown;
      if (c.throwStd)
        throw std::runtime_error("bang");
      throw ESocketException("boom");
    };
    const auto receive = [&] {
      if (!c.udp)
        return s.ReceiveText();
      char buffer[64];
      const int n = s.ReceiveDatagram(buffer, sizeof(buffer), nullptr, nullptr);
      return std::string(buffer, static_cast<std::size_t>(n > 0 ? n : 0));
    };
    const auto waitForLater = [&] {
      u_long waiting = 0;
      for (int i = 0; i < 4000 && waiting == 0; ++i) {
        Sleep(5);
        Winsock::ioctlsocket(s.SocketHandle(), FIONREAD, &waiting);
      }
    };
    if (c.inDataHandler)
      s.OnDataAvailable = [&](TObject* sender, std::uint16_t e) {
        ++calls;
        callsWhilePeerQuiet += peerQuiet;
        if (c.when == Always || (c.when == OnceBeforeReading && thrown == 0) ||
            (c.when == TwiceBeforeReading && thrown < 2))
          fail(sender, e);
        if (c.when == Alternating && calls < kBusyLoopCalls) {
          if (calls % 2 == 1)
            fail(sender, e);
          return;
        }
        got += receive();
        firstRead = got == first;
        if (c.when == AfterReading && c.lineMode && firstRead)
          waitForLater();
        if (c.when == AfterReading || (c.when == OnceAfterReading && thrown == 0))
          fail(sender, e);
      };
    else
      s.OnDataSent = fail;
    s.OnSessionClosed = [&](TObject*, std::uint16_t) { ++closedEvents; };
    s.OnBgException = [&](TObject* sender, Exception& e, bool& canClose) {
      EXPECT_EQ(sender, &s);
      EXPECT_TRUE(canClose);
      seen = e.Message();
      if (c.clearCanClose)
        canClose = false;
    };
    if (c.udp) {
      ListenOn(s, "udp", "127.0.0.1", "0");
      TNetSocket sender(nullptr);
      ConnectUdp(sender, "127.0.0.1", std::stoi(s.ReadLocalPort()));
      for (int i = 0; i < kDatagrams; ++i)
        sender.SendText(datagram);
      sender.CloseConnection();
      PumpMessagesUntil([&] { return got == first || !seen.empty(); }, 20000ms);
      EXPECT_EQ(got, first);
    } else {
      s.OnSessionConnected = [&](TObject*, std::uint16_t) { s.SendText("go"); };
      ConnectTcp(s, peer.Port());
    }
    if (peerFinishes) {
      EXPECT_TRUE(PumpMessagesUntil([&] { return s.State() == wsClosed; }, 20000ms));
      EXPECT_EQ(got, first + later);
      EXPECT_EQ(callsWhilePeerQuiet, 0);
    } else if (!c.udp) {
      ASSERT_TRUE(PumpMessagesUntil([&] { return !seen.empty() || calls >= kBusyLoopCalls; }, 20000ms));
      if (c.then == FlushABigSend) {
        const std::string big = Pattern(8 * 1024 * 1024);
        EXPECT_EQ(s.Send(big.data(), static_cast<int>(big.size())), static_cast<int>(big.size()));
        ASSERT_FALSE(s.SendQueueEmpty());
        s.FlushSendQueue();
        EXPECT_TRUE(s.SendQueueEmpty());
      }
      if (c.then == ReconnectToAPendingPeer) {
        s.CloseConnection();
        ConnectTcp(s, pending.Port());
      }
      PumpMessagesFor(c.then == FlushABigSend ? 1000ms : kPastTheNextOffer);
      EXPECT_LE(calls, kGenerousCallBound);
    }
    EXPECT_EQ(seen, !failsTwiceOnTheSameBytes ? "" : c.throwStd ? "bang" : "boom");
    EXPECT_EQ(s.State(), c.after);
    EXPECT_EQ(closedEvents, c.after == wsClosed || c.then == ReconnectToAPendingPeer ? 1 : 0);
    s.CloseConnection();
  }
}

TEST(Tcp, CloseAndReconnectAtOnceSeesNoStaleConnectEvent)
{
  TPeerServer peer([](SOCKET c) { ReadAll(c); });
  const int refused = UnusedTcpPort();
  int reused = 0;
  for (int round = 0; round < 5; ++round) {
    TNetSocket s(nullptr);
    TEventRecorder events;
    events.Attach(s);
    ConnectTcp(s, peer.Port());
    const SOCKET first = s.SocketHandle();
    // The connect completes and its notification waits in the queue, unhandled.
    ASSERT_TRUE(WaitForQueuedSelect(s, 20000ms)) << round;
    s.CloseConnection();
    events.Log.clear();
    ConnectTcp(s, refused);
    reused += s.SocketHandle() == first;
    ASSERT_TRUE(PumpMessagesUntil([&] { return s.State() == wsClosed; }, 20000ms));
    EXPECT_FALSE(events.Has("connected 0")) << round;
    EXPECT_TRUE(events.Has("connected 10061")) << round;
  }
  EXPECT_GT(reused, 0) << "handles were never reused, the stale path was not exercised";
}

TEST_F(ConnectedTcp, CloseRemovesOnlyTheOldHandlesQueuedNotifications)
{
  const SOCKET handle = s.SocketHandle();
  PostMessageA(s.HiddenWindow(), WM_SOCKET_SELECT, handle, WSAMAKESELECTREPLY(FD_CONNECT, 0));
  PostMessageA(s.HiddenWindow(), WM_SOCKET_SELECT, handle + 4000, WSAMAKESELECTREPLY(FD_READ, 0));
  s.CloseConnection();
  std::vector<WPARAM> left;
  MSG msg;
  while (PeekMessageA(&msg, s.HiddenWindow(), WM_SOCKET_SELECT, WM_SOCKET_SELECT, PM_REMOVE))
    left.push_back(msg.wParam);
  EXPECT_EQ(left, (std::vector<WPARAM>{handle + 4000}));
}

TEST(Tcp, DupAdoptsAHandleAndAbortSessionClosesItOnce)
{
  StartPeerWinsock();
  TPeerServer peer([](SOCKET c) {
    SendAll(c, "dup");
    ReadAll(c);
  });
  const SOCKET raw = RawConnection(peer.Port());
  ASSERT_NE(raw, INVALID_SOCKET);
  TNetSocket s(nullptr);
  TEventRecorder events;
  events.Attach(s);
  std::string got;
  s.OnDataAvailable = [&](TObject*, std::uint16_t) { got += ReadWaiting(s); };
  s.Dup(raw);
  EXPECT_EQ(s.State(), wsConnected);
  EXPECT_GT(s.SendBufferSize(), 0);
  EXPECT_EQ(s.SelectMask(), 0x33);
  ASSERT_TRUE(PumpMessagesUntil([&] { return got == "dup"; }, 20000ms));
  events.Log.clear();
  s.AbortSession();
  EXPECT_EQ(events.Log, (std::vector<std::string>{StateText(wsConnected, wsClosed), "closed 0"}));
  int errors = 0;
  s.OnError = [&](TObject*) { ++errors; };
  s.Dup(INVALID_SOCKET);
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(s.LastError(), 10022);
}

TEST(Tcp, DupInsideSessionClosedStartsTheAdoptedSessionAfresh)
{
  // Each peer sends a few bytes and closes; the first session's close handler
  // adopts the connection to the second.
  TPeerServer firstPeer([](SOCKET c) { SendAll(c, "one"); });
  TPeerServer secondPeer([](SOCKET c) { SendAll(c, "adopted"); });
  const SOCKET raw = RawConnection(secondPeer.Port());
  ASSERT_NE(raw, INVALID_SOCKET);
  TNetSocket s(nullptr);
  std::string got;
  std::vector<int> readAtClose;
  s.OnDataAvailable = [&](TObject*, std::uint16_t) { got += ReadWaiting(s); };
  s.OnSessionClosed = [&](TObject*, std::uint16_t) {
    readAtClose.push_back(s.ReadCount());
    if (readAtClose.size() == 1)
      s.Dup(raw);
  };
  ConnectTcp(s, firstPeer.Port());
  ASSERT_TRUE(PumpMessagesUntil([&] { return readAtClose.size() == 2; }, 20000ms));
  EXPECT_EQ(got, "oneadopted");
  EXPECT_EQ(readAtClose, (std::vector<int>{3, 7}));
  EXPECT_EQ(s.State(), wsClosed);
}

TEST(Tcp, CloseLaterClosesOnlyTheSessionItWasCalledIn)
{
  TPeerServer peer([](SOCKET c) { ReadAll(c); });
  TNetSocket s(nullptr);
  ASSERT_TRUE(ConnectAndWait(s, peer.Port()));
  s.CloseLater();
  s.CloseConnection();
  ConnectTcp(s, peer.Port());
  ASSERT_TRUE(PumpMessagesUntil([&] { return s.State() != wsConnecting; }, 20000ms));
  PumpMessagesFor(50ms);
  EXPECT_EQ(s.State(), wsConnected);
  s.CloseConnection();
}

TEST(Tcp, CloseLaterFromTheDataHandlerClosesAfterItReturned)
{
  TPeerServer peer([](SOCKET c) {
    SendAll(c, "bye");
    ReadAll(c);
  });
  TNetSocket s(nullptr);
  TSocketState inHandler = wsInvalidState;
  s.OnDataAvailable = [&](TObject*, std::uint16_t) {
    ReadWaiting(s);
    s.CloseLater();
    inHandler = s.State();
  };
  ConnectTcp(s, peer.Port());
  ASSERT_TRUE(PumpMessagesUntil([&] { return s.State() == wsClosed; }, 20000ms));
  EXPECT_EQ(inHandler, wsConnected);
}

TEST(Tcp, DestroyingAConnectedSocketFiresNoSessionClosed)
{
  TPeerServer peer([](SOCKET c) { ReadAll(c); });
  int closes = 0;
  {
    TNetSocket s(nullptr);
    s.OnSessionClosed = [&](TObject*, std::uint16_t) { ++closes; };
    ASSERT_TRUE(ConnectAndWait(s, peer.Port()));
  }
  EXPECT_EQ(closes, 0);
  EXPECT_TRUE(peer.WaitSessions(1, 20000));
}

TEST_F(ConnectedTcp, FailedCloseIsReportedAndTheNextCloseFinishesQuietly)
{
  Winsock::closesocket(s.SocketHandle());  // behind the component's back
  EXPECT_EQ(ThrownText([&] { s.CloseConnection(); }),
            "Error 10038 in function Disconnect (closesocket)\r\nSocket operation on non-socket");
  EXPECT_EQ(s.LastError(), 10038);
  EXPECT_EQ(s.SocketHandle(), INVALID_SOCKET);
  EXPECT_EQ(s.State(), wsConnected);  // left as it was
  EXPECT_TRUE(events.Log.empty());
  s.CloseConnection();
  EXPECT_EQ(events.Log, (std::vector<std::string>{StateText(wsConnected, wsClosed)}));  // no OnSessionClosed
  EXPECT_EQ(ThrownText([&] { s.Connect(); }), "Connect: No Port Specified");            // defaults restored
}

TEST_F(ConnectedTcp, SendAfterAFailedCloseIsRefusedAndEndsTheSession)
{
  // The state still says connected, but there is no handle to send on:
  // counting the bytes as sent would hide that they never leave.
  Winsock::closesocket(s.SocketHandle());  // behind the component's back
  ThrownText([&] { s.CloseConnection(); });
  EXPECT_EQ(ThrownText([&] { s.SendText("x"); }), "Error 10057 in function Send\r\nSocket is not connected");
  EXPECT_EQ(s.State(), wsClosed);
  EXPECT_EQ(events.Log, (std::vector<std::string>{"closed 10057", StateText(wsConnected, wsClosed)}));
}

TEST(Tcp, FailedDupLeavesNoHandleOpen)
{
  // The handle is handed over with the call: whatever fails, the component
  // neither leaves it open nor keeps its value.
  StartPeerWinsock();
  // No peer thread: a handle it opened could take the closed handle's value
  // and answer the last check.
  TIdleListener peer;
  struct {
    bool oldHandleGone;  // else the new one goes while the old one closes
    const char* text;
  } cases[] = {{true, "Error 10038 in function Dup (closesocket)\r\nSocket operation on non-socket"},
               {false, "Error 10038 in function getsockopt(SO_SNDBUF)\r\nSocket operation on non-socket"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TNetSocket s(nullptr);
    ASSERT_TRUE(ConnectAndWait(s, peer.Port()));
    const SOCKET given = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (c.oldHandleGone)
      Winsock::closesocket(s.SocketHandle());  // behind the component's back
    else
      s.OnChangeState = [&](TObject*, TSocketState, TSocketState to) {
        if (to == wsClosed)
          closesocket(given);
      };
    EXPECT_EQ(ThrownText([&] { s.Dup(given); }), c.text);
    EXPECT_EQ(s.SocketHandle(), INVALID_SOCKET);
    EXPECT_EQ(s.State(), wsClosed);  // so nothing later reports success on it
    EXPECT_EQ(ThrownText([&] { s.SendText("x"); }), "Error 10057 in function Send\r\nSocket is not connected");
    int type = 0;
    int len = sizeof(type);
    EXPECT_EQ(getsockopt(given, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &len), SOCKET_ERROR);
  }
}

TEST(Tcp, DupSendsNothingAnEarlierSessionLeftQueued)
{
  StartPeerWinsock();
  std::atomic<bool> go{false};
  TPeerServer stuck([&](SOCKET c) {
    const int small = 4096;
    setsockopt(c, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&small), sizeof(small));
    while (!go)
      Sleep(5);
  });
  std::string received = "untouched";
  TPeerServer fresh([&](SOCKET c) { received = ReadAll(c); });
  TNetSocket s(nullptr);
  ASSERT_TRUE(ConnectAndWait(s, stuck.Port()));
  const int small = 4096;
  Winsock::setsockopt(s.SocketHandle(), SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&small), sizeof(small));
  // More than the system buffers take while nobody reads.
  const std::string data(1024 * 1024, 'o');
  s.Send(data.data(), static_cast<int>(data.size()));
  ASSERT_GT(s.SendQueue().PendingBytes(), 0);
  s.CloseConnection();
  go = true;
  const SOCKET raw = RawConnection(fresh.Port());
  ASSERT_NE(raw, INVALID_SOCKET);
  s.Dup(raw);
  EXPECT_EQ(s.SendQueue().PendingBytes(), 0);
  EXPECT_EQ(s.SendText("new"), 3);
  s.FlushSendQueue();
  s.CloseConnection();
  ASSERT_TRUE(fresh.WaitSessions(1, 20000));
  EXPECT_TRUE(received == "new") << received.size() << " bytes";
}

TEST(Tcp, AbortSessionSwitchesLingerOffSoThePeerSeesAnOrderlyEnd)
{
  // With the default linger (on, 0 s) a bare close would reset the connection;
  // the abort switches lingering off first.
  std::atomic<int> peerRead{1};
  std::atomic<int> peerError{0};
  TPeerServer peer([&](SOCKET c) {
    char buffer[64];
    const int n = recv(c, buffer, sizeof(buffer), 0);
    peerError = n < 0 ? WSAGetLastError() : 0;
    peerRead = n;
  });
  TNetSocket s(nullptr);
  TEventRecorder events;
  events.Attach(s);
  ConnectTcp(s, peer.Port());
  ASSERT_TRUE(PumpMessagesUntil([&] { return s.State() == wsConnected && peer.Accepted() == 1; }, 20000ms));
  events.Log.clear();
  s.AbortSession();
  EXPECT_EQ(events.Log, (std::vector<std::string>{StateText(wsConnected, wsClosed), "closed 0"}));
  EXPECT_EQ(s.LingerOnOff, wsLingerOn);  // the close restored the default
  ASSERT_TRUE(peer.WaitSessions(1, 20000));
  EXPECT_EQ(peerRead.load(), 0) << "error " << peerError.load();
}

TEST(Tcp, FlushSendQueueReturnsOnceEverythingIsHandedOver)
{
  const std::string data = Pattern(1024 * 1024);
  std::string received;
  TPeerServer peer([&](SOCKET c) { received = ReadAll(c, data.size()); });
  TNetSocket s(nullptr);
  ASSERT_TRUE(ConnectAndWait(s, peer.Port()));
  EXPECT_EQ(s.Send(data.data(), static_cast<int>(data.size())), static_cast<int>(data.size()));
  s.FlushSendQueue();
  EXPECT_TRUE(s.SendQueueEmpty());
  EXPECT_EQ(s.SendQueue().PendingBytes(), 0);
  ASSERT_TRUE(peer.WaitSessions(1, 20000));  // read everything before the close
  EXPECT_TRUE(received == data) << received.size();
  s.CloseConnection();
}

TEST(Tcp, SendDataHandlersHearOfEveryBlockAndEveryByteGoesOutOnce)
{
  // What the OnSendData handler does when first called.
  enum TFirstCall { Nothing, SendsMore, Throws };
  std::vector<int> blocks(13, 1460);
  blocks.push_back(20000 - 13 * 1460);
  const struct {
    const char* name;
    std::string data;  // sent from OnSessionConnected
    TFirstCall first;
    std::string received;
    std::vector<int> handedOver;  // empty: not asserted
  } cases[] = {
      // "BBBBB" is sent while "AAAAA" is being handed over.
      {"a send from the handler", "AAAAA", SendsMore, "AAAAABBBBB", {5, 5}},
      // The first block was handed over all the same.
      {"a handler that throws", Pattern(3000), Throws, Pattern(3000), {}},
      // Thirteen full blocks of the queue and the rest, each handed over on its own.
      {"a handler that only listens", Pattern(20000), Nothing, Pattern(20000), blocks},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string received;
    std::atomic<bool> read{false};
    TPeerServer peer([&](SOCKET sock) {
      received = ReadAll(sock, c.received.size());
      read = true;
      ReadAll(sock);
    });
    TNetSocket s(nullptr);
    std::vector<int> handedOver;
    s.OnSendData = [&](TObject*, int n) {
      handedOver.push_back(n);
      if (handedOver.size() > 1)
        return;
      if (c.first == SendsMore)
        s.SendText("BBBBB");
      else if (c.first == Throws)
        throw ESocketException("boom");
    };
    s.OnBgException = [&](TObject*, Exception&, bool& canClose) { canClose = false; };
    s.OnSessionConnected = [&](TObject*, std::uint16_t) { s.Send(c.data.data(), static_cast<int>(c.data.size())); };
    ConnectTcp(s, peer.Port());
    if (c.first == Throws) {
      // What the failed handler left queued goes out with the next drain.
      ASSERT_TRUE(PumpMessagesUntil([&] { return !handedOver.empty(); }, 20000ms));
      s.FlushSendQueue();
    }
    ASSERT_TRUE(PumpMessagesUntil([&] { return read.load(); }, 20000ms));
    EXPECT_TRUE(received == c.received) << received.size() << " bytes";
    if (!c.handedOver.empty()) {
      EXPECT_EQ(handedOver, c.handedOver);
    }
    s.CloseConnection();
  }
}
