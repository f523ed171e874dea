// The Win32 back end of the file identities of platform.h: a file is its
// volume's serial number and its file index on that volume.
#include <windows.h>

#include "platform/platform.h"

namespace platform {
namespace {

HANDLE handle_of(Stream stream) { return reinterpret_cast<HANDLE>(stream.handle()); }

int error_number(DWORD code) { return static_cast<int>(code); }

FileIdentity identity_of(const BY_HANDLE_FILE_INFORMATION& info) {
  return FileIdentity{info.dwVolumeSerialNumber,
                      (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

int identity_of_handle(HANDLE handle, FileIdentity& out) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileInformationByHandle(handle, &info) == 0) return error_number(GetLastError());
  out = identity_of(info);
  return 0;
}

// Every sharing mode: a name is looked at or removed whoever holds it.
constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

int stream_identity(Stream stream, FileIdentity& out) { return identity_of_handle(handle_of(stream), out); }

int file_identity(const char* path, FileIdentity& out) {
  // No access asked for: the attributes can be read even of a file that
  // another handle shares for reading only. A directory needs the backup
  // flag to be opened at all.
  HANDLE handle =
      CreateFileA(path, 0, share_all, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return error_number(GetLastError());
  const int error = identity_of_handle(handle, out);
  CloseHandle(handle);
  return error;
}

bool name_in_use(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

// event-safe: the console handler runs on a thread of its own.
bool remove_file_if_same(const char* path, const FileIdentity& identity) {
  // The link itself, not what it names; the file is marked for deletion
  // through the handle whose identity was checked, so that a file put in
  // its place in between is never the one removed.
  HANDLE handle = CreateFileA(path, DELETE | FILE_READ_ATTRIBUTES, share_all, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  FileIdentity found;
  bool removed = false;
  if (identity_of_handle(handle, found) == 0 && found == identity) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    removed = SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != 0;
  }
  CloseHandle(handle);
  return removed;
}

}  // namespace platform
