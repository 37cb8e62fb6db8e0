#include "net/sync_net_socket.h"

#include "platform/application.h"

namespace {

constexpr int kWaitAbandoned = 12001;
// How late a change made without a message (a flag set by another part of
// the program) is seen at most.
constexpr DWORD kLongestQuietWaitMs = 100;

}  // namespace

int TCustomSyncNetSocket::RunAndWait(const std::function<void()>& proc, bool& done)
{
  done = false;
  // What proc starts may run handlers that free the socket, as the wait's
  // own handlers may.
  const auto alive = AliveFlag();
  if (proc)
    proc();
  return WaitWhileAlive(done, alive);
}

int TCustomSyncNetSocket::WaitReady(bool& done)
{
  return WaitWhileAlive(done, AliveFlag());
}

int TCustomSyncNetSocket::WaitWhileAlive(bool& done, const std::shared_ptr<const bool>& alive)
{
  bool sawOpen = false;
  for (;;) {
    if (done)
      return 0;
    if (!*alive)
      return kWaitAbandoned;
    if ((Application != nullptr && Application->Terminated()) || QuitReceived())
      return kWaitAbandoned;
    if (State() != wsClosed)
      sawOpen = true;
    else if (sawOpen)
      return kWaitAbandoned;
    PumpMessages();
    if (done)
      return 0;
    if (!*alive)
      return kWaitAbandoned;
    // Sleep until a message arrives rather than polling.
    MsgWaitForMultipleObjectsEx(0, nullptr, kLongestQuietWaitMs, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }
}
