// The system calls behind the streams of the Win32 back end, as a table that
// tests can swap: a test replaces one entry (say, WriteFile failing with
// ERROR_DISK_FULL after some bytes, or taking fewer bytes than asked) and
// restores it afterwards. Production code never touches the table; it only
// calls through it.
#pragma once

#include <windows.h>

namespace platform {

struct SystemCalls {
  HANDLE(WINAPI* create_file)
  (LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
   DWORD attributes, HANDLE template_file);
  BOOL(WINAPI* read_file)(HANDLE file, LPVOID buffer, DWORD size, LPDWORD got, LPOVERLAPPED overlapped);
  BOOL(WINAPI* write_file)(HANDLE file, LPCVOID bytes, DWORD size, LPDWORD put, LPOVERLAPPED overlapped);
  BOOL(WINAPI* set_end_of_file)(HANDLE file);
  BOOL(WINAPI* close_handle)(HANDLE handle);
};

// The live table, initialised to the real calls. Every call goes through
// it, so it is read in place rather than through a call of its own.
extern SystemCalls live_system_calls;
inline SystemCalls& system_calls() { return live_system_calls; }

// The real calls, for restoring the table.
const SystemCalls& real_system_calls();

}  // namespace platform
