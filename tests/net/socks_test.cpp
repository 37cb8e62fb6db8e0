/*
 * Checks a socket's SOCKS 4, 4A and 5 client negotiation against a relay played by TPeerServer
 * callbacks on another thread. Each test scripts the relay's reads and replies, attaches a
 * TSocksEvents recorder to a TNetSocket, starts the relayed connect, and pumps window messages
 * until a condition holds or ten seconds pass. It then compares the bytes the relay collected and
 * the recorder's event log with the expected values. Most relay-side strings are read only after
 * an atomic flag, an event that follows them, or the peer's session count shows the relay has
 * written them. The cases cover successful exchanges, each failure code, handler exceptions,
 * replies split across reads, application bytes behind a reply, size limits, setter checks, and
 * sessions that replace an unfinished negotiation.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "net/net_socket.h"
#include "platform/ascii_text.h"
#include "tests/net/event_recorder.h"
#include "tests/net/net_test_peers.h"
#include "tests/support/message_pump.h"

using namespace std::chrono_literals;

// A scripted relay on a blocking socket drives the negotiation byte by byte;
// the tests assert on what the relay received and on the socket's events.

namespace {

// Each int becomes one char, so values are meant to lie in 0..255; for example Bytes({5, 0xFF}) is
// the two-byte method refusal used below.
std::string Bytes(std::initializer_list<int> values)
{
  std::string text;
  for (int v : values)
    text.push_back(static_cast<char>(v));
  return text;
}

// The port goes out high byte first: 4321 is 16 * 256 + 225, so this gives the bytes 16 and 225.
std::string PortBytes(int port)
{
  return Bytes({(port >> 8) & 0xFF, port & 0xFF});
}

// SOCKS 5 reply with version 5 and status 0, an IPv4 bound address (type 1) of four zero bytes,
// and a zero port: 10 bytes in all.
const std::string kSocks5Success = Bytes({5, 0, 0, 1, 0, 0, 0, 0, 0, 0});
// SOCKS 4 reply with a zero first byte and status 90 (granted), followed by six zero bytes of port
// and address.
const std::string kSocks4GrantReply = Bytes({0, 90, 0, 0, 0, 0, 0, 0});

std::string Socks5Request(const std::string& host, int port)
{
  return Bytes({5, 1, 0, 3, static_cast<int>(host.size())}) + host + PortBytes(port);
}

}  // namespace

// Each case checks the exact bytes of every client message, that the application's first send
// follows them, and that bytes behind the last reply arrive as data.
TEST(Socks, EveryNegotiationSendsItsMessagesByteForByteAndReachesTheApplication)
{
  // One exchange: what the client must send next, and the relay's answer.
  struct TExchange {
    std::string request;
    std::string reply;
  };
  const struct {
    const char* name;
    // Level text as passed to the connect; it may be lower case, as "4A" and "4a" both occur.
    const char* level;
    const char* user;
    const char* password;  // non-empty: SOCKS 5 user/password offered
    const char* addr;
    int port;
    std::vector<TExchange> exchanges;
    std::vector<std::string> log;
  } cases[] = {
      {"socks 5 without authentication, destination sent as a name",
       "5",
       "",
       "",
       "127.0.0.1",
       4321,
       {{Bytes({5, 1, 0}), Bytes({5, 0})}, {Socks5Request("127.0.0.1", 4321), kSocks5Success}},
       {"socks-connected 0", "connected 0"}},
      {"socks 5 with user and password",
       "5",
       "bob",
       "secret",
       "example.test",
       80,
       {{Bytes({5, 1, 2}), Bytes({5, 2})},
        {Bytes({1, 3}) + "bob" + Bytes({6}) + "secret", Bytes({1, 0})},
        {Socks5Request("example.test", 80), kSocks5Success}},
       {"socks-connected 0", "auth start", "auth success", "connected 0"}},
      {"socks 5 relay that needs no password after all",
       "5",
       "bob",
       "secret",
       "127.0.0.1",
       4321,
       {{Bytes({5, 1, 2}), Bytes({5, 0})}, {Socks5Request("127.0.0.1", 4321), kSocks5Success}},
       {"socks-connected 0", "auth not-required", "connected 0"}},
      {"socks 4 without user",
       "4",
       "",
       "",
       "127.0.0.1",
       4321,
       {{Bytes({4, 1}) + PortBytes(4321) + Bytes({127, 0, 0, 1, 0}), kSocks4GrantReply}},
       {"socks-connected 0", "connected 0"}},
      {"socks 4 with user",
       "4",
       "joe",
       "",
       "127.0.0.2",
       4321,
       {{Bytes({4, 1}) + PortBytes(4321) + Bytes({127, 0, 0, 2}) + "joe" + Bytes({0}), kSocks4GrantReply}},
       {"socks-connected 0", "connected 0"}},
      {"socks 4a with user sends a dotted quad as a name",
       "4a",
       "joe",
       "",
       "127.0.0.1",
       4321,
       {{Bytes({4, 1}) + PortBytes(4321) + Bytes({0, 0, 0, 1}) + "joe" + Bytes({0}) + "127.0.0.1" + Bytes({0}),
         kSocks4GrantReply}},
       {"socks-connected 0", "connected 0"}},
      {"socks 4a without user",
       "4A",
       "",
       "",
       "far.example.test",
       4321,
       {{Bytes({4, 1}) + PortBytes(4321) + Bytes({0, 0, 0, 1, 0}) + "far.example.test" + Bytes({0}),
         kSocks4GrantReply}},
       {"socks-connected 0", "connected 0"}},
  };
  // Each case builds a fresh relay and socket, so no state carries from one case to the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string expected;
    for (const auto& exchange : c.exchanges)
      expected += exchange.request;
    // "ping" is what the OnSessionConnected handler below sends once the negotiation is done.
    expected += "ping";
    std::string received;
    std::atomic<bool> relayDone{false};
    // The relay reads exactly the size of each expected request before it answers, so a client
    // message that is too short would leave it blocked until the pump times out.
    TPeerServer peer([&](SOCKET sock) {
      // The last reply and the application's first bytes in one segment.
      for (const auto& exchange : c.exchanges) {
        received += ReadAll(sock, exchange.request.size());
        // The last exchange is found by address, and it alone carries the extra "hi".
        SendAll(sock, &exchange == &c.exchanges.back() ? exchange.reply + "hi" : exchange.reply);
      }
      // These four bytes are the "ping" sent from OnSessionConnected; they show the handler ran
      // after the negotiation.
      received += ReadAll(sock, 4);
      // Set before the final read so the test can stop waiting while the relay still holds the
      // session open.
      relayDone = true;
      ReadAll(sock);
    });
    TNetSocket s(nullptr);
    TSocksEvents events;
    events.Attach(s);
    // The recorder's handler is saved after Attach and called first, so "connected 0" is still
    // logged before the state check and the send.
    auto onConnected = s.OnSessionConnected;
    s.OnSessionConnected = [&](TObject* sender, std::uint16_t e) {
      onConnected(sender, e);
      EXPECT_EQ(s.State(), wsConnected);
      s.SendText("ping");
    };
    s.SocksUsercode = c.user;
    if (c.password[0] != '\0')
      UseSocksAccount(s, c.user, c.password);
    ConnectViaRelay(s, peer.Port(), c.level, c.addr, std::to_string(c.port));
    // The level reads back in upper case, so "4a" is reported as "4A".
    EXPECT_EQ(s.SocksLevel(), UpperAscii(c.level));
    // Both the data event and the relay's flag are needed: the data proves the client side, and
    // the flag means received is complete.
    ASSERT_TRUE(PumpMessagesUntil([&] { return events.Has("data hi") && relayDone.load(); }, 10s));
    EXPECT_EQ(received, expected);
    std::vector<std::string> log = c.log;
    log.push_back("data hi");
    EXPECT_EQ(events.Log, log);
    s.CloseConnection();
    // The session's relay settings go with it; the credentials stay.
    EXPECT_EQ(s.SocksServer(), "");
    EXPECT_EQ(s.SocksPort(), "");
    // The level goes back to "5" even after a 4 or 4A session.
    EXPECT_EQ(s.SocksLevel(), "5");
    EXPECT_EQ(s.SocksUsercode, c.user);
    EXPECT_EQ(s.SocksPassword, c.password);
    EXPECT_EQ(s.SocksAuthentication, c.password[0] != '\0' ? socksAuthenticateUsercode : socksNoAuthentication);
  }
}

// Each failure: what the relay answers, and the code and text it must give.
struct TFailureCase {
  const char* name;
  const char* level;
  // When true, an account "u"/"p" is set, and "auth start" is expected before the error.
  bool withPassword;
  std::vector<std::string> replies;  // one per client message
  // Expected in the socks-error, connected and closed events alike.
  int code;
  std::string text;
  std::string user = "";  // without a password
  // Runs before the connect, with the recorder attached.
  std::function<void(TNetSocket&)> arrange = nullptr;
};

// The socket shuts its sending side down at the negotiation step given, so
// the message that step sends cannot go out while the relay waits on.
std::function<void(TNetSocket&)> ShutDownSendingAt(TSocksAuthState step)
{
  // s is captured by reference, so the socket must outlive the installed handler; it does here, as
  // both live in one loop pass.
  return [step](TNetSocket& s) {
    // The handler already set, the recorder's, is kept by value and called first, so the event is
    // still logged before the shutdown.
    s.OnSocksAuthState = [&s, step, inner = s.OnSocksAuthState](TObject* sender, TSocksAuthState a) {
      inner(sender, a);
      if (a == step)
        s.ShutdownSocket(SD_SEND);
    };
  };
}

// Breaks sending right after socks-connected, so the negotiation's first message fails: the method
// offer for SOCKS 5, the connect request for SOCKS 4.
void ShutDownSendingAtSocksConnected(TNetSocket& s)
{
  s.OnSocksConnected = [&s, inner = s.OnSocksConnected](TObject* sender, std::uint16_t e) {
    // The recorder's handler runs first so "socks-connected 0" stays in the log.
    inner(sender, e);
    s.ShutdownSocket(SD_SEND);
  };
}

// Every case must yield exactly socks-error, connected and closed with the same code, after
// socks-connected and any auth start.
TEST(Socks, EveryFailureGivesSocksErrorThenConnectedThenClosedWithItsCode)
{
  std::vector<TFailureCase> cases = {
      {"method reply version", "5", false, {Bytes({4, 0})}, SocksVersionError, "socks version error"},
      {"no acceptable method",
       "5",
       false,
       {Bytes({5, 0xFF})},
       SocksMethodNotAcceptable,
       "authentification method not acceptable"},
      {"auth reply version", "5", true, {Bytes({5, 2}), Bytes({5, 0})}, SocksVersionError, "socks version error"},
      {"password refused",
       "5",
       true,
       {Bytes({5, 2}), Bytes({1, 1})},
       SocksAuthenticationFailed,
       "socks authentication failed"},
      {"auth reply too long",
       "5",
       true,
       {Bytes({5, 2}), Bytes({1, 0, 0})},
       SocksLogicError,
       "too much data availaible"},
      {"connect reply version",
       "5",
       false,
       {Bytes({5, 0}), Bytes({4, 0, 0, 1, 0, 0, 0, 0, 0, 0})},
       SocksVersionError,
       "socks version error"},
      {"IPv6 bound address",
       "5",
       false,
       {Bytes({5, 0}), Bytes({5, 0, 0, 4, 0})},
       SocksAddressTypeNotSupported,
       "address type not supported"},
      {"socks 4 version", "4", false, {Bytes({1, 90, 0, 0, 0, 0, 0, 0})}, SocksVersionError, "socks version error"},
      {"socks 4 code 91",
       "4",
       false,
       {Bytes({0, 91, 0, 0, 0, 0, 0, 0})},
       SocksRequestRejected,
       "request rejected or failed"},
      {"socks 4 code 92", "4", false, {Bytes({0, 92, 0, 0, 0, 0, 0, 0})}, SocksConnectionRefused, "connection refused"},
      {"socks 4 code 93",
       "4A",
       false,
       {Bytes({0, 93, 0, 0, 0, 0, 0, 0})},
       SocksAuthenticationFailed,
       "authentification failed"},
      {"socks 4 code 95", "4", false, {Bytes({0, 95, 0, 0, 0, 0, 0, 0})}, SocksUnassignedError, "unassigned error #95"},
  };
  // The codes as the wire shows them: reply code n gives 20003 + n.
  const char* const socks5Texts[] = {"general SOCKS server failure", "connection not allowed by ruleset",
                                     "network unreachable",          "host unreachable",
                                     "connection refused",           "time to live expired",
                                     "command not supported",        "address type not supported"};
  // Code 1 gives 20004 "general SOCKS server failure" and code 8 gives 20011 "address type not
  // supported", taking each text from socks5Texts[code - 1].
  for (int code = 1; code <= 8; ++code)
    cases.push_back({"socks 5 reply code",
                     "5",
                     false,
                     {Bytes({5, 0}), Bytes({5, code, 0, 1, 0, 0, 0, 0, 0, 0})},
                     static_cast<TSocksError>(20003 + code),
                     socks5Texts[code - 1]});
  // Code 9 is past the table, so it is reported as unassigned.
  cases.push_back({"socks 5 reply code 9",
                   "5",
                   false,
                   {Bytes({5, 0}), Bytes({5, 9, 0, 1, 0, 0, 0, 0, 0, 0})},
                   SocksUnassignedError,
                   "unassigned error #9"});
  // The reply stops after the status byte, and the error still comes from that byte.
  cases.push_back({"socks 5 reply code 255",
                   "5",
                   false,
                   {Bytes({5, 0}), Bytes({5, 255})},
                   SocksUnassignedError,
                   "unassigned error #255"});
  // The bound name has a 200-byte length and 200 bytes behind it, more than the reply buffer
  // takes.
  cases.push_back({"bound name too long for the reply buffer",
                   "5",
                   false,
                   {Bytes({5, 0}), Bytes({5, 0, 0, 3, 200}) + std::string(200, 'n') + PortBytes(1)},
                   SocksInternalError,
                   "socks reply too long: bound host name of 200 bytes, at most 120 fit"});
  // Only "no authentication" was offered: the user name must not go out.
  cases.push_back({"user/password picked though not offered",
                   "5",
                   false,
                   {Bytes({5, 2})},
                   SocksMethodNotAcceptable,
                   "authentification method not acceptable",
                   "bob"});
  // A message of the negotiation that cannot be sent while the session stays
  // open: the relay would wait for it for ever.
  cases.push_back({"credentials cannot be sent",
                   "5",
                   true,
                   {Bytes({5, 2})},
                   WSAESHUTDOWN,
                   "data send error",
                   "",
                   ShutDownSendingAt(socksAuthStart)});
  // With no replies the relay skips straight to reading, so nothing the client sends would be
  // answered.
  cases.push_back({"connect request cannot be sent",
                   "4",
                   false,
                   {},
                   WSAESHUTDOWN,
                   "data send error",
                   "",
                   ShutDownSendingAtSocksConnected});
  cases.push_back({"method offer cannot be sent",
                   "5",
                   false,
                   {},
                   WSAESHUTDOWN,
                   "data send error",
                   "",
                   ShutDownSendingAtSocksConnected});
  // Same as the case before, with an OnError handler installed: the expected events stay the same.
  cases.push_back({"connect request cannot be sent, reported to OnError",
                   "4",
                   false,
                   {},
                   WSAESHUTDOWN,
                   "data send error",
                   "",
                   [](TNetSocket& s) {
                     ShutDownSendingAtSocksConnected(s);
                     s.OnError = [](TObject*) {};
                   }});

  // Each pass gets its own relay, flags and sentinel; the relay thread lingers until checked is
  // set.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.code));
    std::atomic<bool> relayDone{false};
    std::atomic<bool> checked{false};
    // The sentinel tells a relay that never got past its replies apart from one that read nothing.
    std::string afterLastReply = "untouched";
    TPeerServer peer([&](SOCKET sock) {
      // Each reply answers one client message; wait for it first.
      for (const auto& reply : c.replies) {
        char buffer[512];
        // One recv stands for one client message; zero or an error means the client closed, and
        // the relay stops replying.
        if (recv(sock, buffer, sizeof(buffer), 0) <= 0)
          break;
        SendAll(sock, reply);
      }
      afterLastReply = ReadAll(sock);
      relayDone = true;
      // A relay does not give up on a client that only stopped sending.
      for (int i = 0; i < 2000 && !checked; ++i)
        Sleep(5);
    });
    TNetSocket s(nullptr);
    TSocksEvents events;
    events.Attach(s);
    // An account and a bare user code are exclusive here: the user code alone is used by the
    // method-picking case.
    if (c.withPassword)
      UseSocksAccount(s, "u", "p");
    else
      s.SocksUsercode = c.user;
    if (c.arrange)
      c.arrange(s);
    // No destination is given, so the helper's default address and port apply.
    ConnectViaRelay(s, peer.Port(), c.level);
    ASSERT_TRUE(PumpMessagesUntil([&] { return s.State() == wsClosed; }, 10s));
    const std::string code = std::to_string(c.code);
    // For the "no acceptable method" case the expected log is socks-connected 0, socks-error 20003
    // with its text, connected 20003 and closed 20003.
    std::vector<std::string> expected = {"socks-connected 0"};
    if (c.withPassword)
      expected.push_back("auth start");
    expected.insert(expected.end(), {"socks-error " + code + " " + c.text, "connected " + code, "closed " + code});
    // A refused password is a negotiation error, not an authentication
    // failure: no "auth failure" comes.
    EXPECT_EQ(events.Log, expected);
    EXPECT_EQ(s.SocksServer(), "");
    // The relay only finishes reading once the client side closes, so this follows the wsClosed
    // wait.
    EXPECT_TRUE(PumpMessagesUntil([&] { return relayDone.load(); }, 10s));
    EXPECT_EQ(afterLastReply, "");  // a failed negotiation sends nothing more
    // Releases the relay thread's wait loop, which otherwise lasts up to 2000 * 5 ms.
    checked = true;
  }
}

TEST(Socks, AFailureEndsClosedWhateverItsHandlersThrow)
{
  // The failure's close comes first; the exception then goes where the event
  // being handled sends handler exceptions: the receive loop swallows it, a
  // close notification hands it to OnBgException.
  enum TThrower { SocksError, SessionConnected, AuthState };
  // The error logged when the relay refuses every offered method with 0xFF.
  const std::string noMethod = "socks-error 20003 authentification method not acceptable";
  const struct {
    const char* name;
    // The three handlers are wrapped the same way: the recorder's handler runs, then the throw.
    TThrower thrower;
    std::vector<std::string> replies;  // one per client message
    bool relayCloses;                  // once the next client message is in
    // Where "bg boom" is missing, the exception was raised in the receive loop and swallowed.
    std::vector<std::string> log;
    const char* level = "5";
    const char* addr = "127.0.0.1";
  } cases[] = {
      {"OnSocksError",
       SocksError,
       {Bytes({5, 0xFF})},
       false,
       {"socks-connected 0", noMethod, "connected 20003", "closed 20003"}},
      {"OnSessionConnected",
       SessionConnected,
       {Bytes({5, 0xFF})},
       false,
       {"socks-connected 0", noMethod, "connected 20003", "closed 20003"}},
      {"OnSocksAuthState, password refused",
       AuthState,
       {Bytes({5, 2}), Bytes({1, 1})},
       false,
       {"socks-connected 0", "auth start", "socks-error 20015 socks authentication failed", "connected 20015",
        "closed 20015"}},
      {"OnSocksAuthState, password not needed after all",
       AuthState,
       {Bytes({5, 0}), Bytes({5, 1, 0, 1, 0, 0, 0, 0, 0, 0})},
       false,
       {"socks-connected 0", "auth not-required", "socks-error 20004 general SOCKS server failure", "connected 20004",
        "closed 20004"}},
      {"OnSocksAuthState, password taken",
       AuthState,
       {Bytes({5, 2}), Bytes({1, 0}), Bytes({5, 1, 0, 1, 0, 0, 0, 0, 0, 0})},
       false,
       {"socks-connected 0", "auth start", "auth success", "socks-error 20004 general SOCKS server failure",
        "connected 20004", "closed 20004"}},
      {"OnSocksAuthState, relay gone during authentication",
       AuthState,
       {Bytes({5, 2})},
       true,
       {"socks-connected 0", "auth start", "auth failure", "closed 0", "bg boom"}},
      {"OnSocksError, socks 4 destination unknown",
       SocksError,
       {},
       false,
       {"socks-connected 0",
        "socks-error 20017 ESocketException NetSocketResolveHost: Cannot convert host address 'no-such-host.test', "
        "Error #11001",
        "closed 20017", "bg boom"},
       "4",
       "no-such-host.test"},
  };
  // Each case gets a new socket, so handlers wrapped in one pass never chain into the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TPeerServer peer([&](SOCKET sock) {
      char buffer[512];
      for (const auto& reply : c.replies) {
        if (recv(sock, buffer, sizeof(buffer), 0) <= 0)
          return;
        SendAll(sock, reply);
      }
      // A closing relay reads one more client message and returns, dropping the connection in the
      // middle of authentication.
      if (c.relayCloses)
        recv(sock, buffer, sizeof(buffer), 0);
      else
        ReadAll(sock);
    });
    TNetSocket s(nullptr);
    TSocksEvents events;
    events.Attach(s);
    // Exceptions that reach OnBgException are logged as "bg " plus their message, "bg boom" here.
    s.OnBgException = [&](TObject*, Exception& e, bool&) { events.Log.push_back("bg " + e.Message()); };
    // Every wrapper throws this same exception after logging.
    const auto boom = [] { throw ESocketException("boom"); };
    if (c.thrower == SocksError)
      s.OnSocksError = [inner = s.OnSocksError, boom](TObject* sender, int e, const std::string& m) {
        inner(sender, e, m);
        boom();
      };
    else if (c.thrower == SessionConnected)
      s.OnSessionConnected = [inner = s.OnSessionConnected, boom](TObject* sender, std::uint16_t e) {
        inner(sender, e);
        boom();
      };
    else
      s.OnSocksAuthState = [inner = s.OnSocksAuthState, boom](TObject* sender, TSocksAuthState a) {
        inner(sender, a);
        boom();
      };
    // Every case offers user/password, so relays that reply 2 or 0 both fit.
    UseSocksAccount(s, "u", "p");
    ConnectViaRelay(s, peer.Port(), c.level, c.addr);
    EXPECT_TRUE(PumpMessagesUntil([&] { return s.State() == wsClosed; }, 10s));
    // Gives a deferred exception time to reach OnBgException after the close before the log is
    // compared.
    PumpMessagesFor(50ms);
    EXPECT_EQ(events.Log, c.log);
    // Even with handlers throwing, the relay server setting is cleared by the close.
    EXPECT_EQ(s.SocksServer(), "");
  }
}

// The relay sends each reply in two pieces and sends the second only after the client has taken in
// the first, so an early state change would show in the log.
TEST(Socks, RepliesInPiecesWaitForTheWholeReply)
{
  // Mirrors s.ReadCount() from the pump loop so the relay thread can see how far the client has
  // read.
  std::atomic<int> clientRead{0};
  TPeerServer peer([&](SOCKET c) {
    // Waits up to 10 s for the client to have read count bytes, and sends on after that wait even
    // if the count was never reached.
    auto waitRead = [&](int count) {
      for (int i = 0; i < 2000 && clientRead.load() < count; ++i)
        Sleep(5);
    };
    // The method offer {5, 1, 2}: one method, user/password.
    ReadAll(c, 3);
    SendAll(c, Bytes({5, 2}));
    // Credentials "a" and "b": version, length, one byte, length, one byte.
    ReadAll(c, 5);
    SendAll(c, Bytes({1}));  // the status byte comes later
    // 3 bytes is the 2-byte method reply plus the status byte's missing partner, the version byte
    // 1.
    waitRead(3);
    SendAll(c, Bytes({0}));
    // The connect request: 7 fixed bytes and the 9-byte default host name.
    ReadAll(c, 7 + 9);
    SendAll(c, kSocks5Success.substr(0, 3));
    // 4 bytes of method and auth replies, plus the 3 bytes of the connect reply just sent.
    waitRead(4 + 3);
    SendAll(c, kSocks5Success.substr(3));
    ReadAll(c);
  });
  TNetSocket s(nullptr);
  TSocksEvents events;
  events.Attach(s);
  UseSocksAccount(s, "a", "b");
  // The last event when 3 bytes (method reply and the first status byte)
  // and when 7 bytes (the first piece of the connect reply) were taken in;
  // the relay sends on only after these were seen.
  std::string atThree;
  std::string atSeven;
  ConnectViaRelay(s, peer.Port(), "5");
  ASSERT_TRUE(PumpMessagesUntil(
      [&] {
        // Each pump check records the event log's tail the first time the read count reaches 3 and
        // 7.
        const int now = s.ReadCount();
        if (now == 3 && atThree.empty())
          atThree = events.Log.back();
        if (now == 7 && atSeven.empty())
          atSeven = events.Log.back();
        clientRead = now;
        return events.Has("connected 0");
      },
      10s));
  // After only the auth reply's first byte, the negotiation is still waiting in auth start.
  EXPECT_EQ(atThree, "auth start");
  // With the connect reply incomplete, authentication has finished but connected has not yet
  // fired.
  EXPECT_EQ(atSeven, "auth success");
  EXPECT_EQ(events.Log, (std::vector<std::string>{"socks-connected 0", "auth start", "auth success", "connected 0"}));
  s.CloseConnection();
}

TEST(Socks, BytesBehindTheSocks5ReplyReachTheApplicationFirst)
{
  std::atomic<bool> firstSeen{false};
  const std::string tail(300, 'T');
  std::string big;
  // 300 bytes of cycling letters, so a byte lost or reordered shows in the comparison.
  for (int i = 0; i < 300; ++i)
    big.push_back(static_cast<char>('a' + i % 26));
  TPeerServer peer([&](SOCKET c) {
    // A bound name, then more application bytes than the reply buffer holds.
    GrantSocks5(c, kSocks5LoopbackRequestSize, Bytes({5, 0, 0, 3, 4}) + "host" + PortBytes(1) + "hello" + big);
    // "world" waits until the client has taken all the first send, so it comes as a separate read.
    for (int i = 0; i < 2000 && !firstSeen; ++i)
      Sleep(5);
    SendAll(c, "world");
    ReadAll(c);
  });
  TNetSocket s(nullptr);
  TSocksEvents events;
  events.Attach(s);
  ConnectViaRelay(s, peer.Port(), "5");
  ASSERT_TRUE(PumpMessagesUntil(
      [&] {
        // 305 is "hello" plus big; 310 adds "world".
        firstSeen = events.AllData().size() >= 305;
        return events.AllData().size() >= 310;
      },
      10s));
  EXPECT_EQ(events.AllData(), "hello" + big + "world");
  ASSERT_FALSE(events.DataCounts.empty());
  // The first offer holds exactly what came behind the reply in its read:
  // 127 bytes were taken, 11 of them the reply.
  EXPECT_EQ(events.DataCounts[0], 127 - 11);
  // Connected comes straight after socks-connected, before any data event.
  EXPECT_EQ(events.Log[0], "socks-connected 0");
  EXPECT_EQ(events.Log[1], "connected 0");
  s.CloseConnection();
}

TEST(Socks, AHandlerThatReadsInOnSessionConnectedGetsTheLeftoverFirst)
{
  TPeerServer peer([&](SOCKET c) {
    // The reply and "first" go in one send, so "first" is left over once the reply is parsed.
    GrantSocks5(c, kSocks5LoopbackRequestSize, kSocks5Success + "first");
    // Keeps "second" out of the first read, so it is delivered as data after the session is up.
    Sleep(200);
    SendAll(c, "second");
    ReadAll(c);
  });
  TNetSocket s(nullptr);
  std::string received;
  s.OnSessionConnected = [&](TObject*, std::uint16_t) {
    // The 5 leftover bytes of "first" are already counted as received when OnSessionConnected
    // runs.
    EXPECT_EQ(s.RcvdCount(), 5);
    received += s.ReceiveText();
  };
  s.OnDataAvailable = [&](TObject*, std::uint16_t) { received += s.ReceiveText(); };
  ConnectViaRelay(s, peer.Port(), "5");
  // 11 is "first" plus "second"; the order proves the leftover came before later data.
  ASSERT_TRUE(PumpMessagesUntil([&] { return received.size() >= 11; }, 10s));
  EXPECT_EQ(received, "firstsecond");
  s.CloseConnection();
}

TEST(Socks, RelayClosingDuringAuthenticationGivesAuthFailureThenClosed)
{
  // The relay reads the method offer and the 5-byte credential message for "u"/"p", then returns
  // and closes.
  TPeerServer peer([&](SOCKET c) {
    ReadAll(c, 3);
    SendAll(c, Bytes({5, 2}));
    ReadAll(c, 3 + 1 + 1);
  });
  TNetSocket s(nullptr);
  TSocksEvents events;
  events.Attach(s);
  UseSocksAccount(s, "u", "p");
  ConnectViaRelay(s, peer.Port(), "5");
  ASSERT_TRUE(PumpMessagesUntil([&] { return s.State() == wsClosed; }, 10s));
  // A relay that disappears during authentication gives auth failure and a clean close with code
  // 0, with no socks-error or connected.
  EXPECT_EQ(events.Log, (std::vector<std::string>{"socks-connected 0", "auth start", "auth failure", "closed 0"}));
}

TEST(Socks, Socks4DestinationThatCannotBeResolvedClosesWithoutConnected)
{
  // The sentinel shows whether the relay callback ran at all; WaitSessions below makes sure it
  // finished.
  std::string received = "untouched";
  TPeerServer peer([&](SOCKET c) { received = ReadAll(c); });
  TNetSocket s(nullptr);
  TSocksEvents events;
  events.Attach(s);
  std::string message;
  s.OnSocksError = [&](TObject*, int e, const std::string& m) {
    events.Log.push_back("socks-error " + std::to_string(e));
    message = m;
  };
  // SOCKS 4 needs the destination as an IPv4 address, so this name must be resolved by the client
  // before any request is sent.
  ConnectViaRelay(s, peer.Port(), "4", "no-such-host.test");
  ASSERT_TRUE(PumpMessagesUntil([&] { return s.State() == wsClosed; }, 10s));
  ASSERT_TRUE(peer.WaitSessions(1, 10000));
  // No "connected" event: the session closes with the resolve error's code.
  EXPECT_EQ(events.Log, (std::vector<std::string>{"socks-connected 0", "socks-error 20017", "closed 20017"}));
  // rfind(..., 0) == 0 checks that the message starts with this text.
  EXPECT_EQ(message.rfind("ESocketException NetSocketResolveHost: Cannot convert host address 'no-such-host.test'", 0),
            0u)
      << message;
  // The relay accepted the connection but got no byte from the client.
  EXPECT_EQ(received, "");
}

// Oversized requests throw from the connect call itself, with no handle or event, before any relay
// is contacted.
TEST(Socks, RequestsThatCannotFitAreRefusedBeforeAnythingOpens)
{
  struct Case {
    const char* level;
    std::string user;
    std::string password;
    std::string addr;
    std::string text;
  };
  // 118 + 5 = 123 bytes, two over the 121 the SOCKS 5 request allows.
  const std::string longName = std::string(118, 'h') + ".test";  // 123 bytes
  // The limits checked: SOCKS 5 user plus password 100 + 26 = 126 over 125, SOCKS 4 user 120 over
  // 119, and SOCKS 4A user plus host 10 + 109 = 119 over 118.
  const std::vector<Case> cases = {
      {"5", "", "", longName, "connect: socks request too long: host name of 123 bytes, at most 121 fit"},
      {"5", std::string(100, 'u'), std::string(26, 'p'), "127.0.0.1",
       "connect: socks request too long: user code and password of 126 bytes together, at most 125 fit"},
      {"4", std::string(120, 'u'), "", "127.0.0.1",
       "connect: socks request too long: user code of 120 bytes, at most 119 fit"},
      {"4A", std::string(10, 'u'), "", std::string(109, 'h'),
       "connect: socks request too long: user code and host name of 119 bytes together, at most 118 fit"},
  };
  // This relay is never used by the refused connects; it just gives a port that listens.
  TPeerServer peer([](SOCKET) {});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TNetSocket s(nullptr);
    TSocksEvents events;
    events.Attach(s);
    s.SocksUsercode = c.user;
    if (!c.password.empty())
      UseSocksAccount(s, c.user, c.password);
    // ThrownText gives the exception's message; here it carries the "connect: " prefix.
    EXPECT_EQ(ThrownText([&] { ConnectViaRelay(s, peer.Port(), c.level, c.addr); }), c.text);
    EXPECT_EQ(s.State(), wsClosed);
    EXPECT_EQ(s.SocketHandle(), INVALID_SOCKET);
    EXPECT_TRUE(events.Log.empty());
  }
  // The largest requests that do fit go out whole.
  std::string received;
  // 7 fixed bytes + 121 = 128, and the credentials 1 + 1 + 100 + 1 + 25 = 128, both at their
  // limits.
  const std::string fitting = std::string(116, 'h') + ".test";  // 121 bytes: 128 in all
  TPeerServer relay([&](SOCKET c) {
    ReadAll(c, 3);
    SendAll(c, Bytes({5, 2}));
    received = ReadAll(c, 128);
    SendAll(c, Bytes({1, 0}));
    received += ReadAll(c, 128);
    SendAll(c, kSocks5Success);
    ReadAll(c);
  });
  TNetSocket s(nullptr);
  TSocksEvents events;
  events.Attach(s);
  UseSocksAccount(s, std::string(100, 'u'), std::string(25, 'p'));
  ConnectViaRelay(s, relay.Port(), "5", fitting, "4321");
  ASSERT_TRUE(PumpMessagesUntil([&] { return events.Has("connected 0"); }, 10s));
  EXPECT_EQ(received, Bytes({1, 100}) + std::string(100, 'u') + Bytes({25}) + std::string(25, 'p') +
                          Socks5Request(fitting, 4321));
  s.CloseConnection();
}

TEST(Socks, SettersAndConnectRefuseWhatTheyMustWithTheirTexts)
{
  // Refusals while not closed: Addressing; the refused Listen: Server.
  TNetSocket s(nullptr);
  EXPECT_EQ(s.SocksLevel(), "5");
  // Lower case is accepted and stored in upper case.
  s.AssignSocksLevel("4a");
  EXPECT_EQ(s.SocksLevel(), "4A");
  // Leading or trailing spaces, an empty text and unknown levels are refused, and the previous
  // level stays.
  for (const char* bad : {" 5", "4B", "5 ", "", "6", "4AA"}) {
    EXPECT_EQ(ThrownText([&] { s.AssignSocksLevel(bad); }), "Invalid socks level. Must be 4, 4A or 5.") << bad;
    EXPECT_EQ(s.SocksLevel(), "4A");
  }
  // The relay server and port are stored with surrounding whitespace stripped.
  s.AssignSocksServer("  \t127.0.0.1 \r\n");
  EXPECT_EQ(s.SocksServer(), "127.0.0.1");
  s.AssignSocksPort(" 1080 ");
  EXPECT_EQ(s.SocksPort(), "1080");

  s.AssignProto("udp");
  s.AssignAddr("127.0.0.1");
  s.AssignPort("9");
  // The protocol is checked before the relay name is resolved.
  EXPECT_EQ(ThrownText([&] { s.Connect(); }), "tcp is the only protocol supported thru socks server");
  s.AssignProto("tcp");
  // A relay name that does not resolve makes Connect throw, and the socket stays closed with no
  // handle.
  s.AssignSocksServer("no-such-relay.test");
  EXPECT_EQ(ThrownText([&] { s.Connect(); }).rfind("connect: NetSocketResolveHost: Cannot convert host address", 0),
            0u);
  EXPECT_EQ(s.State(), wsClosed);
  EXPECT_EQ(s.SocketHandle(), INVALID_SOCKET);

  // With OnError the refusal calls the handler and changes nothing.
  int errors = 0;
  s.OnError = [&](TObject*) { ++errors; };
  // With OnError set, a bad level calls the handler instead of throwing.
  s.AssignSocksLevel("7");
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(s.SocksLevel(), "4A");
}

TEST(Socks, BlankRelayNameMeansADirectConnection)
{
  // The peer sends a SOCKS 5 method reply unasked; a direct connection must deliver those bytes as
  // plain data.
  TPeerServer peer([](SOCKET c) {
    SendAll(c, Bytes({5, 0}) + "direct");
    ReadAll(c);
  });
  TNetSocket s(nullptr);
  TSocksEvents events;
  events.Attach(s);
  // Whitespace only, which trims to an empty relay name.
  s.AssignSocksServer("   ");
  s.AssignSocksPort("1080");
  ConnectTcp(s, peer.Port());
  // 8 bytes: the two reply-like bytes plus "direct".
  ASSERT_TRUE(PumpMessagesUntil([&] { return !events.Data.empty() && events.AllData().size() >= 8; }, 10s));
  EXPECT_EQ(events.AllData(), Bytes({5, 0}) + "direct");
  EXPECT_EQ(events.Log.front(), "connected 0");
  s.CloseConnection();
}

TEST(Socks, RelaySetAfterAFailedDirectAttemptIsReachedOnItsOwnPort)
{
  std::string received;
  TPeerServer relay([&](SOCKET c) {
    // The relay reads the method offer and the connect request for "no-such-host.test", 7 + 17
    // bytes, and returns what it got.
    received = GrantSocks5(c, 7 + 17, kSocks5Success);
    ReadAll(c);
  });
  TPeerServer destination([](SOCKET c) { ReadAll(c); });
  TNetSocket s(nullptr);
  TSocksEvents events;
  events.Attach(s);
  // OnError stops Connect from throwing, so the failed direct attempt shows up as one "error"
  // event.
  s.OnError = [&](TObject*) { events.Log.push_back("error"); };
  // The direct attempt resolves the port, then fails on the name.
  s.AssignAddr("no-such-host.test");
  s.AssignPort(destination.PortText());
  s.Connect();
  EXPECT_EQ(events.Log, std::vector<std::string>{"error"});
  events.Log.clear();
  s.AssignSocksServer("127.0.0.1");
  s.AssignSocksPort(relay.PortText());
  s.Connect();
  ASSERT_TRUE(PumpMessagesUntil([&] { return events.Has("connected 0"); }, 10s));
  // The unresolved name goes to the relay as text, with the destination port kept from the direct
  // attempt.
  EXPECT_EQ(received, Bytes({5, 1, 0}) + Socks5Request("no-such-host.test", destination.Port()));
  // The destination peer never saw a connection: the relayed connect reached only the relay.
  EXPECT_EQ(destination.Accepted(), 0);
  s.CloseConnection();
}

TEST(Socks, ConnectDuringTheNegotiationIsRefusedAndTheNegotiationGoesOn)
{
  std::atomic<bool> requestSeen{false};
  TPeerServer peer([&](SOCKET c) {
    ReadAll(c, 3);
    SendAll(c, Bytes({5, 0}));
    ReadAll(c, 7 + 9);
    requestSeen = true;
    // Holds the reply back so the second Connect runs while the negotiation is still in progress.
    Sleep(100);
    SendAll(c, kSocks5Success);
    ReadAll(c);
  });
  TNetSocket s(nullptr);
  TSocksEvents events;
  events.Attach(s);
  ConnectViaRelay(s, peer.Port(), "5");
  ASSERT_TRUE(PumpMessagesUntil([&] { return requestSeen.load(); }, 10s));
  // The refused call does not end the negotiation: the reply sent afterwards still completes it.
  EXPECT_EQ(ThrownText([&] { s.Connect(); }), "Connect: Socket already in use");
  ASSERT_TRUE(PumpMessagesUntil([&] { return events.Has("connected 0"); }, 10s));
  EXPECT_EQ(events.Log, (std::vector<std::string>{"socks-connected 0", "connected 0"}));
  s.CloseConnection();
}

TEST(Socks, RelayNotListeningGivesSocksConnectedAndConnectedWithTheError)
{
  TNetSocket s(nullptr);
  TSocksEvents events;
  events.Attach(s);
  // Nothing listens on this port, so the relay connect fails with 10061 (WSAECONNREFUSED) and both
  // events carry it.
  ConnectViaRelay(s, UnusedTcpPort(), "5");
  ASSERT_TRUE(PumpMessagesUntil([&] { return s.State() == wsClosed; }, 10s));
  ASSERT_GE(events.Log.size(), 2u);
  EXPECT_EQ(events.Log[0], "socks-connected 10061");
  EXPECT_EQ(events.Log[1], "connected 10061");
  // The failed connect still clears the relay server setting.
  EXPECT_EQ(s.SocksServer(), "");
}

TEST(Socks, RefusedRelayedConnectLeavesNoNegotiationForTheNextDirectOne)
{
  // The relayed Connect fails before a handle opens; the direct connection
  // that follows, made by its caller or by its OnError handler, is plain.
  const struct {
    const char* name;
    // Chooses whether the direct retry runs from inside OnError or after Connect throws.
    bool fallBackInOnError;  // else after the refusal thrown
    const char* addr;        // empty: not assigned
    const char* localPort;
  } cases[] = {{"refusal thrown, no address", false, "", "0"},
               {"OnError, no address", true, "", "0"},
               {"OnError, local port that cannot be resolved", true, "127.0.0.1", "no-such-service"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string received = "untouched";
    TPeerServer peer(SendsThenReads("hello", &received));
    TNetSocket s(nullptr);
    TSocksEvents events;
    events.Attach(s);
    // Clears the relay, local port and address so the retry is a direct connect to the peer.
    const auto connectDirectly = [&] {
      s.AssignSocksServer("");
      s.AssignLocalPort("0");
      s.AssignAddr("127.0.0.1");
      s.Connect();
    };
    // The relay and the destination use the same peer port, so any negotiation byte would show in
    // received.
    s.AssignSocksServer("127.0.0.1");
    s.AssignSocksPort(peer.PortText());
    s.AssignPort(peer.PortText());
    s.AssignAddr(c.addr);
    s.AssignLocalPort(c.localPort);
    if (c.fallBackInOnError) {
      bool fellBack = false;
      s.OnError = [&](TObject*) {
        // std::exchange lets only the first error fall back, so a failure in the retry cannot
        // start yet another retry.
        if (!std::exchange(fellBack, true))
          connectDirectly();
      };
      s.Connect();
      EXPECT_TRUE(fellBack);
    } else {
      // With no destination address, the relayed Connect throws before any handle opens.
      EXPECT_EQ(ThrownText([&] { s.Connect(); }), "Connect: No IP Address Specified");
      connectDirectly();
    }
    // Also stops on wsClosed, so a failed retry is reported by the log comparison instead of a
    // timeout.
    ASSERT_TRUE(PumpMessagesUntil([&] { return events.Has("data hello") || s.State() == wsClosed; }, 10s));
    EXPECT_EQ(events.Log, (std::vector<std::string>{"connected 0", "data hello"}));
    s.CloseConnection();
    ASSERT_TRUE(peer.WaitSessions(1, 10000));
    EXPECT_EQ(received, "");  // no byte of a negotiation
  }
}

TEST(Socks, HandlerThatClosesTheSocketEndsTheNegotiationThere)
{
  TPeerServer peer([&](SOCKET c) {
    ReadAll(c, 3);
    SendAll(c, Bytes({5, 0xFF}));
    ReadAll(c);
  });
  TNetSocket s(nullptr);
  TSocksEvents events;
  events.Attach(s);
  s.OnSocksError = [&](TObject*, int e, const std::string&) {
    events.Log.push_back("socks-error " + std::to_string(e));
    s.CloseConnection();
  };
  ConnectViaRelay(s, peer.Port(), "5");
  ASSERT_TRUE(PumpMessagesUntil([&] { return s.State() == wsClosed; }, 10s));
  PumpMessagesFor(100ms);
  EXPECT_EQ(events.Log, (std::vector<std::string>{"socks-connected 0", "socks-error 20003", "closed 0"}));
}

TEST(Socks, SessionsTheRelayedConnectDidNotOpenBeginWithData)
{
  // Each opens while a relayed negotiation waits for the relay's method reply.
  const struct {
    const char* name;
    // The adopted case takes over an already open handle with Dup; the other reconnects from a
    // state-change handler.
    bool adopt;  // else a direct connection from OnChangeState(wsClosed)
    std::vector<std::string> log;
  } cases[] = {{"adopted handle", true, {"data hello"}}, {"direct connect", false, {"connected 0", "data hello"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<bool> offerSeen{false};
    TPeerServer relay([&](SOCKET r) {
      ReadAll(r, 3);
      offerSeen = true;
      ReadAll(r);
    });
    std::string received = "untouched";
    TPeerServer peer(SendsThenReads("hello", &received));
    TNetSocket s(nullptr);
    TSocksEvents events;
    events.Attach(s);
    ConnectViaRelay(s, relay.Port(), "5");
    // At this point the client's method offer is in and the relay's method reply is still awaited.
    ASSERT_TRUE(PumpMessagesUntil([&] { return offerSeen.load(); }, 10s));
    // Drops the events of the relayed attempt so the log holds only the new session's events.
    events.Log.clear();
    if (c.adopt) {
      // RawConnection opens a plain connection to the peer, which Dup then hands to the socket.
      s.Dup(RawConnection(peer.Port()));
    } else {
      s.OnChangeState = [&](TObject*, TSocketState, TSocketState to) {
        // The relay server is still set when this runs for the relayed session's close; the
        // handler clears it itself, so a later close does nothing here.
        if (to != wsClosed || s.SocksServer().empty())
          return;
        s.AssignSocksServer("");
        ConnectTcp(s, peer.Port());
      };
      s.CloseConnection();
    }
    EXPECT_TRUE(PumpMessagesUntil([&] { return events.Has("data hello"); }, 10s));
    PumpMessagesFor(50ms);
    EXPECT_EQ(events.Log, c.log);
    // Removed so the final close does not reconnect.
    s.OnChangeState = nullptr;
    s.CloseConnection();
    ASSERT_TRUE(peer.WaitSessions(1, 10000));
    // The peer sends "hello" and collects what comes back: nothing of the abandoned negotiation
    // reached it.
    EXPECT_EQ(received, "");
  }
}

TEST(Socks, ASessionOpenedWhereAReadErrorEndedTheNegotiationKeepsItsFirstBytes)
{
  std::atomic<bool> offerSeen{false};
  TPeerServer relay([&](SOCKET r) {
    ReadAll(r, 3);
    offerSeen = true;
    ReadAll(r);
  });
  TPeerServer peer(SendsThenReads("hello"));
  // Opened before the negotiation starts; the socket adopts it later from OnSessionClosed.
  const SOCKET raw = RawConnection(peer.Port());
  ASSERT_NE(raw, INVALID_SOCKET);
  TNetSocket s(nullptr);
  TSocksEvents events;
  events.Attach(s);
  ConnectViaRelay(s, relay.Port(), "5");
  ASSERT_TRUE(PumpMessagesUntil([&] { return offerSeen.load(); }, 10s));
  // Waits up to 10 s until the peer's 5 bytes of "hello" are queued on the raw connection, so they
  // are there before the adoption.
  u_long waiting = 0;
  for (int i = 0; i < 2000 && waiting < 5; ++i, Sleep(5))
    ioctlsocket(raw, FIONREAD, &waiting);
  // The closed event is logged here, and an error close adopts the raw connection inside the
  // handler.
  s.OnSessionClosed = [&](TObject*, std::uint16_t e) {
    events.Log.push_back("closed " + std::to_string(e));
    if (e != 0)
      s.Dup(raw);
  };
  // The relay's connection fails under the negotiation: the adopted peer's
  // bytes already wait when the failure's close returns.
  TSocketMessage failure = SelectMessage(s, FD_READ);
  failure.LParam = WSAMAKESELECTREPLY(FD_READ, WSAECONNRESET);
  s.HandleWindowMessage(failure);
  EXPECT_TRUE(PumpMessagesUntil([&] { return events.Has("data hello"); }, 10s));
  // The read error gives socks-error, connected and closed with 10054; the adopted session's
  // queued bytes still come through as "data hello".
  EXPECT_EQ(events.Log, (std::vector<std::string>{"socks-connected 0", "socks-error 10054 data receive error",
                                                  "connected 10054", "closed 10054", "data hello"}));
  s.CloseConnection();
}
