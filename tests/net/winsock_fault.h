#pragma once

#include <winsock2.h>
#include <windows.h>

// Failures of Windows Sockets that Wine never produces, for the socket layer
// under test.
struct TWinsockFaults {
  // The next this many closesocket calls fail with WSAEWOULDBLOCK and leave
  // the handle open, as a close that lingers on a non-blocking socket does.
  int ClosesThatWouldBlock = 0;
  // setsockopt of this SOL_SOCKET option fails with WSAENOPROTOOPT, as
  // SO_LINGER does on a datagram socket; 0 for none.
  int RefusedOption = 0;
};

// Holds faults for the socket components made while it lives. The layer finds
// its entry points by name when it loads Windows Sockets, so this is set up
// while none is loaded (no component has called into it yet) and ends once
// every component made meanwhile is gone; the entry points it handed out then
// pass every call on.
class TWinsockFault {
public:
  explicit TWinsockFault(const TWinsockFaults& faults);
  ~TWinsockFault();
  TWinsockFault(const TWinsockFault&) = delete;
  TWinsockFault& operator=(const TWinsockFault&) = delete;
};
