/*
 * Tests the UDP client and server by sending real datagrams to a receiver on this machine, mostly
 * over the loopback address. The client tests check that each send arrives as one datagram, that
 * host names resolve, that nothing goes out without a host, that broadcast needs explicit
 * permission, and that bad ports raise. The server tests check that datagrams reach OnUDPRead only
 * while the server is active, on the calling thread as messages are pumped, and that a port
 * already in use raises. Most tests take a fresh port from FreePort so runs do not collide.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <windows.h>

#include "platform/udp_client.h"
#include "tests/support/message_pump.h"
#include "tests/support/udp_receiver.h"

using namespace std::chrono_literals;

namespace {

TEST(UdpClientTest, SendsOneTextAsOneDatagramToHostAndPort)
{
  const int port = TUdpReceiver::FreePort();
  TUdpReceiver receiver("0.0.0.0", port);
  TUdpClient client(nullptr);
  client.SetHost("127.0.0.1");
  client.SetPort(port);
  client.Send("Korvalind;abc;0123456789abcdefghij");
  // The explicit length of 10 keeps the embedded zero byte and the trailing 0xFC byte. Built from
  // the literal alone, the string would end at the zero, so this checks that binary data is sent
  // intact.
  client.Send(std::string("with\0zero\xFC", 10));
  EXPECT_EQ("Korvalind;abc;0123456789abcdefghij", receiver.Receive(3s).value_or("(nothing)"));
  EXPECT_EQ(std::string("with\0zero\xFC", 10), receiver.Receive(3s).value_or("(nothing)"));
}

TEST(UdpClientTest, ResolvesHostNames)
{
  const int port = TUdpReceiver::FreePort();
  TUdpReceiver receiver("0.0.0.0", port);
  TUdpClient client(nullptr);
  client.SendTo("localhost", port, "by name");
  EXPECT_EQ("by name", receiver.Receive(3s).value_or("(nothing)"));
  // The reserved .invalid domain never resolves, so the lookup failure must surface as
  // EUdpException.
  EXPECT_THROW(client.SendTo("no-such-host.invalid", port, "x"), EUdpException);
}

TEST(UdpClientTest, WithoutAHostNothingIsSent)
{
  // Where the announcement would go: this machine's port 900, any address,
  // broadcasts included. Other tests may use the port; the text tells ours.
  constexpr int announcePort = 900;
  TUdpReceiver receiver("0.0.0.0", announcePort);
  const std::string announcement = "announce " + std::to_string(GetCurrentProcessId());
  TUdpClient client(nullptr);
  client.SetPort(announcePort);
  client.SetActive(true);
  EXPECT_NO_THROW(client.Send(announcement));
  // ReceiveWith matches the process-id text, so datagrams from other users of port 900 are
  // ignored. Here the 500 ms is spent waiting for something that should never come.
  EXPECT_EQ("(nothing)", receiver.ReceiveWith(announcement, 500ms).value_or("(nothing)"));
  // Sending without a host neither raises nor deactivates the client.
  EXPECT_TRUE(client.Active());
  client.SetActive(false);
  EXPECT_FALSE(client.Active());
}

TEST(UdpClientTest, BroadcastNeedsThePermission)
{
  const int port = TUdpReceiver::FreePort();
  TUdpReceiver receiver("0.0.0.0", port);
  TUdpClient client(nullptr);
  client.SetActive(true);
  try {
    client.Broadcast("refused", port);
    FAIL() << "broadcast without permission";
  } catch (const EUdpException& e) {
    // The text must begin with "Error " and name sendto, so the refusal is shown to come from the
    // socket call itself.
    EXPECT_EQ(0u, e.Message().find("Error ")) << e.Message();
    EXPECT_NE(std::string::npos, e.Message().find("in function sendto")) << e.Message();
  }
  client.SetBroadcastEnabled(true);
  client.Broadcast("to everyone", port);
  EXPECT_EQ("to everyone", receiver.Receive(3s).value_or("(nothing)"));
}

TEST(UdpClientTest, BadPortRaises)
{
  TUdpClient client(nullptr);
  EXPECT_THROW(client.SendTo("127.0.0.1", 0, "x"), EUdpException);
  // Both 0 and 70000, which exceeds the 16-bit maximum of 65535, must raise.
  EXPECT_THROW(client.SendTo("127.0.0.1", 70000, "x"), EUdpException);
}

TEST(UdpServerTest, InactiveUntilActivatedThenDeliversOnThisThread)
{
  const int port = TUdpReceiver::FreePort();
  TUdpServer server(nullptr);
  server.SetDefaultPort(port);
  EXPECT_FALSE(server.Active());

  std::vector<std::string> received;
  std::string peer;
  const DWORD thread = GetCurrentThreadId();
  // peer keeps the address of the last sender. The thread check proves delivery happens on the
  // test's own thread.
  server.OnUDPRead = [&](TObject* sender, const std::string& data, TUdpBinding* binding) {
    EXPECT_EQ(&server, sender);
    EXPECT_EQ(thread, GetCurrentThreadId());
    received.push_back(data);
    peer = binding->PeerIP;
    EXPECT_EQ(port, binding->Port);
  };

  TUdpClient client(nullptr);
  // With no listener this datagram is lost, so the expected list starts at "first".
  client.SendTo("127.0.0.1", port, "too early");  // nobody listens yet
  server.SetActive(true);
  ASSERT_TRUE(server.Active());
  client.SendTo("127.0.0.1", port, "first");
  client.SendTo("127.0.0.1", port, "second");
  // The handler only runs while this thread pumps messages, so received stays empty without this
  // loop.
  EXPECT_TRUE(PumpMessagesUntil([&] { return received.size() >= 2; }, 3s));
  EXPECT_EQ((std::vector<std::string>{"first", "second"}), received);
  EXPECT_EQ("127.0.0.1", peer);

  server.SetActive(false);
  client.SendTo("127.0.0.1", port, "after");
  // This gives a late datagram time to arrive, which it would if deactivation had not stopped
  // listening.
  PumpMessagesFor(200ms);
  EXPECT_EQ(2u, received.size());
}

TEST(UdpServerTest, APortInUseRaises)
{
  const int port = TUdpReceiver::FreePort();
  TUdpServer first(nullptr);
  first.SetDefaultPort(port);
  first.SetActive(true);
  TUdpServer second(nullptr);
  second.SetDefaultPort(port);
  // first still holds the port, so binding fails and second must stay inactive.
  EXPECT_THROW(second.SetActive(true), EUdpException);
  EXPECT_FALSE(second.Active());
}

}  // namespace
