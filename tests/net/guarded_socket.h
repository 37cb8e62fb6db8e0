#pragma once

#include <cstddef>
#include <string>

#include "net/net_socket.h"

// A socket whose memory stays mapped but out of reach once it is deleted.
// Whatever reads or writes it afterwards is caught, recorded and logged, then
// let through, so the program goes on as it would on memory that was merely
// freed and the test reports the touch, a read as well as a write. (Code that
// goes on to use what the destruction left may still crash the program: the
// log names the touch before that.)
class TGuardedSocket : public TNetSocket {
public:
  using TNetSocket::TNetSocket;
  ~TGuardedSocket() override;
  static void* operator new(std::size_t size);
  static void operator delete(void* memory, std::size_t size);

  // How the last deleted one was first touched after its deletion ("read of
  // byte 96 by code at 0x..."); empty while nothing touched it or none was
  // deleted.
  static std::string FirstTouch();
  static bool Deleted();
  // Unmaps the last deleted one.
  static void ReleaseGrave();

  int HeldCount() const { return static_cast<int>(HeldBytes().size()); }
};
