/*
 * Injects closesocket and setsockopt failures by replacing the program's import slot for
 * GetProcAddress while a TWinsockFault lives. When the binding resolves its entry points by name,
 * GetFaultyProcAddress hands out wrappers for those two names and keeps the real functions; every
 * other name passes through unchanged. The wrappers read the shared `active` faults, so a count
 * set in the constructor is used up across calls. Clearing `active` in the destructor makes the
 * wrappers pass every call on. The constructor throws if Windows Sockets is already loaded,
 * because entry points resolved earlier would bypass the wrappers.
 */
#include "tests/net/winsock_fault.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "net/winsock_binding.h"

// The program's import slot of GetProcAddress, through which the layer finds
// its Windows Sockets entry points.
extern "C" FARPROC(WINAPI* __imp_GetProcAddress)(HMODULE, LPCSTR);

namespace {

using TGetProcAddress = FARPROC(WINAPI*)(HMODULE, LPCSTR);
using TCloseSocket = int(WINAPI*)(SOCKET);
using TSetSockOpt = int(WINAPI*)(SOCKET, int, int, const char*, int);

TGetProcAddress realGetProcAddress = nullptr;
TCloseSocket realCloseSocket = nullptr;
TSetSockOpt realSetSockOpt = nullptr;
TWinsockFaults active;

int WINAPI FaultyCloseSocket(SOCKET s)
{
  // Each failing call uses up one: a count of 1 fails the first close and lets the second one
  // close the handle.
  if (active.ClosesThatWouldBlock > 0) {
    --active.ClosesThatWouldBlock;
    WSASetLastError(WSAEWOULDBLOCK);
    return SOCKET_ERROR;
  }
  return realCloseSocket(s);
}

int WINAPI FaultySetSockOpt(SOCKET s, int level, int name, const char* value, int length)
{
  // RefusedOption 0 means none, so the check keeps it from matching an option whose value is 0.
  if (level == SOL_SOCKET && active.RefusedOption != 0 && name == active.RefusedOption) {
    WSASetLastError(WSAENOPROTOOPT);
    return SOCKET_ERROR;
  }
  return realSetSockOpt(s, level, name, value, length);
}

bool Named(LPCSTR name, const char* wanted)
{
  // An ordinal is no name.
  return reinterpret_cast<std::uintptr_t>(name) > 0xFFFF && std::strcmp(name, wanted) == 0;
}

FARPROC WINAPI GetFaultyProcAddress(HMODULE module, LPCSTR name)
{
  // The real lookup runs first, so a name missing from the library still returns null and is never
  // wrapped.
  const FARPROC proc = realGetProcAddress(module, name);
  if (proc != nullptr && Named(name, "closesocket")) {
    realCloseSocket = reinterpret_cast<TCloseSocket>(reinterpret_cast<void*>(proc));
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&FaultyCloseSocket));
  }
  if (proc != nullptr && Named(name, "setsockopt")) {
    realSetSockOpt = reinterpret_cast<TSetSockOpt>(reinterpret_cast<void*>(proc));
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&FaultySetSockOpt));
  }
  return proc;
}

void SetImportSlot(TGetProcAddress proc)
{
  DWORD old = 0;
  // The import slot is made writable only for the store, and its old protection is put back right
  // after.
  VirtualProtect(&__imp_GetProcAddress, sizeof(__imp_GetProcAddress), PAGE_READWRITE, &old);
  __imp_GetProcAddress = proc;
  VirtualProtect(&__imp_GetProcAddress, sizeof(__imp_GetProcAddress), old, &old);
}

}  // namespace

TWinsockFault::TWinsockFault(const TWinsockFaults& faults)
{
  if (WinsockLoaded())
    throw std::logic_error("Windows Sockets is loaded already: its entry points are found");
  active = faults;
  // Saved so the destructor can put the original lookup back.
  realGetProcAddress = __imp_GetProcAddress;
  SetImportSlot(GetFaultyProcAddress);
}

TWinsockFault::~TWinsockFault()
{
  SetImportSlot(realGetProcAddress);
  // Wrappers already handed out keep being called after this; with no faults left, they pass every
  // call on.
  active = TWinsockFaults{};
}
