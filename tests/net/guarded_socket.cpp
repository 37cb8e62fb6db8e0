#include "tests/net/guarded_socket.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <new>

namespace {

// The memory of the last deleted socket and its first touch.
struct TGrave {
  unsigned char* Bytes = nullptr;
  std::size_t Size = 0;
  PVOID Catcher = nullptr;
  std::string FirstTouch;
};

TGrave grave;
// The first word of a socket is its virtual table pointer, which each
// destructor on the way down sets to its own class's table. Put back at the
// first touch, it lets the code that goes on call the socket's own overrides
// instead of crashing through a base's table, so the test lives to report.
void* socketTable = nullptr;

// Access violations inside the grave are recorded and let through, so the
// faulting instruction runs again on the now reachable memory; every other
// exception goes on to the handlers that would see it anyway.
LONG CALLBACK CatchTouch(EXCEPTION_POINTERS* info)
{
  const EXCEPTION_RECORD& record = *info->ExceptionRecord;
  if (record.ExceptionCode != EXCEPTION_ACCESS_VIOLATION || record.NumberParameters < 2 || grave.Bytes == nullptr)
    return EXCEPTION_CONTINUE_SEARCH;
  const auto* address = reinterpret_cast<const unsigned char*>(record.ExceptionInformation[1]);
  if (address < grave.Bytes || address >= grave.Bytes + grave.Size)
    return EXCEPTION_CONTINUE_SEARCH;
  if (grave.FirstTouch.empty()) {
    char text[128];
    std::snprintf(text, sizeof(text), "%s of byte %zu by code at %p",
                  record.ExceptionInformation[0] == 0 ? "read" : "write",
                  static_cast<std::size_t>(address - grave.Bytes), record.ExceptionAddress);
    grave.FirstTouch = text;
    // The code that touched it goes on with what the destruction left, which
    // may crash the program before the test can report: the log names the
    // touch first.
    std::fprintf(stderr, "deleted socket touched: %s\n", text);
    std::fflush(stderr);
  }
  DWORD old = 0;
  VirtualProtect(grave.Bytes, grave.Size, PAGE_READWRITE, &old);
  std::memcpy(grave.Bytes, &socketTable, sizeof(socketTable));
  return EXCEPTION_CONTINUE_EXECUTION;
}

}  // namespace

TGuardedSocket::~TGuardedSocket()
{
  std::memcpy(&socketTable, static_cast<const void*>(this), sizeof(socketTable));
}

// Pages of their own, so the deleted one can be put out of reach whole.
void* TGuardedSocket::operator new(std::size_t size)
{
  void* memory = VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (memory == nullptr)
    throw std::bad_alloc();
  return memory;
}

void TGuardedSocket::operator delete(void* memory, std::size_t size)
{
  ReleaseGrave();
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  const std::size_t page = system.dwPageSize;
  grave.Bytes = static_cast<unsigned char*>(memory);
  grave.Size = (size + page - 1) / page * page;
  grave.Catcher = AddVectoredExceptionHandler(1, CatchTouch);
  DWORD old = 0;
  VirtualProtect(memory, grave.Size, PAGE_NOACCESS, &old);
}

std::string TGuardedSocket::FirstTouch()
{
  return grave.FirstTouch;
}

bool TGuardedSocket::Deleted()
{
  return grave.Bytes != nullptr;
}

void TGuardedSocket::ReleaseGrave()
{
  if (grave.Catcher != nullptr)
    RemoveVectoredExceptionHandler(grave.Catcher);
  if (grave.Bytes != nullptr)
    VirtualFree(grave.Bytes, 0, MEM_RELEASE);
  grave = TGrave{};
}
