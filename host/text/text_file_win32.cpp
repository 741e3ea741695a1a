// Reading a regular file on Win32: the handle's file type and attributes,
// and where it lies as its volume and its path on it.
#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/text/system_path.h"
#include "host/text/text_file.h"
#include "host/text/text_file_system.h"

namespace kivhost {
namespace {

class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

std::string systemProblem(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return "no such file";
    case ERROR_ACCESS_DENIED:
      return "permission denied";
    case ERROR_SHARING_VIOLATION:
      return "in use by another program";
    default:
      return "cannot be opened (system error " + std::to_string(code) + ")";
  }
}

// Opens path for reading without following it anywhere else than the system
// does.
HANDLE openForReading(const std::string& path) {
  return CreateFileW(widen(path).c_str(), GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// Opens a folder only to learn where it is (backup semantics open folders):
// no right to list it is asked for, so a folder that may be passed through
// but not read still answers.
HANDLE openToName(const std::string& path) {
  return CreateFileW(widen(path).c_str(), FILE_READ_ATTRIBUTES,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// Whether path names one of the system's devices (CON, NUL, COM1, LPT1...,
// in any folder and with any extension), which the system resolves to
// "\\.\NAME" whether or not it can be opened.
bool namesDevice(const std::string& path) {
  wchar_t full[MAX_PATH];
  const DWORD length = GetFullPathNameW(widen(path).c_str(), MAX_PATH, full, nullptr);
  return length >= 4 && length < MAX_PATH && std::wstring(full, 4) == L"\\\\.\\";
}

// The kind of what handle opened, when it is not a regular file: "" for one.
std::string notRegular(HANDLE handle) {
  switch (GetFileType(handle)) {
    case FILE_TYPE_DISK:
      break;
    case FILE_TYPE_PIPE:
      return "is a FIFO, not a regular file";
    case FILE_TYPE_CHAR:
      return "is a device, not a regular file";
    default:
      return "is not a regular file";
  }
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(handle, &information)) return "is not a regular file";
  if (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    return "is a folder, not a regular file";
  }
  return "";
}

// Where an open file or folder lies, as the file system resolved it (links
// and junctions followed): its volume and its path on that volume, with each
// name as the volume holds it. GetFinalPathNameByHandleW would give both in
// one text, but Wine's fails on paths of more than about 260 characters
// whatever the room it is given; the file's name information has no such
// limit.
struct Place {
  DWORD volume = 0;
  std::wstring path;  // "\folder\modules\KivCam.txt"
};

bool placeOf(HANDLE handle, Place* place) {
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(handle, &information)) return false;
  // A FILE_NAME_INFO of the longest path the system takes.
  std::vector<unsigned char> buffer(sizeof(FILE_NAME_INFO) + 32768 * sizeof(wchar_t));
  if (!GetFileInformationByHandleEx(handle, FileNameInfo, buffer.data(),
                                    static_cast<DWORD>(buffer.size()))) {
    return false;
  }
  const auto* name = reinterpret_cast<const FILE_NAME_INFO*>(buffer.data());
  place->volume = information.dwVolumeSerialNumber;
  place->path.assign(name->FileName, name->FileNameLength / sizeof(wchar_t));
  return !place->path.empty();
}

// The file's final path for a message ("\\?\C:\..."), or its path on its
// volume when the system cannot give that.
std::wstring shownPath(HANDLE handle, const Place& place) {
  std::vector<wchar_t> buffer(32768);
  const DWORD length = GetFinalPathNameByHandleW(
      handle, buffer.data(), static_cast<DWORD>(buffer.size()), FILE_NAME_NORMALIZED);
  if (length == 0 || length >= buffer.size()) return place.path;
  return std::wstring(buffer.data(), length);
}

// True when path lies inside folder, on the same volume, the paths compared
// exactly: the volume below may tell case apart (under Wine it is a Linux
// one), so a name that differs only in case may be another file.
bool inside(const Place& folder, const Place& path) {
  if (folder.volume != path.volume || path.path.size() <= folder.path.size()) return false;
  const bool separated = folder.path.back() == L'\\' || path.path[folder.path.size()] == L'\\';
  return separated && path.path.compare(0, folder.path.size(), folder.path) == 0;
}

bool readAll(HANDLE handle, std::uint64_t limit, const FilePieces& pieces, std::string* problem) {
  LARGE_INTEGER size;
  if (GetFileSizeEx(handle, &size) && size.QuadPart > 0) {
    if (static_cast<std::uint64_t>(size.QuadPart) > limit) {
      *problem = tooLargeProblem(limit);
      return false;
    }
    if (pieces.sized) pieces.sized(static_cast<std::uint64_t>(size.QuadPart));
  }
  std::vector<char> chunk(kPieceBytes);
  std::uint64_t total = 0;
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(handle, chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr)) {
      *problem = "cannot be read (system error " + std::to_string(GetLastError()) + ")";
      return false;
    }
    if (got == 0) break;
    total += got;
    if (total > limit) {  // it grew while being read
      *problem = tooLargeProblem(limit);
      return false;
    }
    pieces.consume(std::string_view(chunk.data(), got));
  }
  return true;
}

}  // namespace

bool readSystemFile(const std::string* root, const std::string& path, std::uint64_t limit,
                    const FilePieces* pieces, std::string* problem) {
  Handle file(openForReading(path));
  if (!file.valid()) {
    // CON, say, does not open without a console: it is named for what it is.
    const DWORD code = GetLastError();
    *problem = namesDevice(path) ? "is a device, not a regular file" : systemProblem(code);
    return false;
  }
  if (const std::string kind = notRegular(file.get()); !kind.empty()) {
    *problem = kind;
    return false;
  }
  if (root != nullptr) {
    Handle folder(openToName(*root));
    Place folderPlace, filePlace;
    if (!folder.valid() || !placeOf(folder.get(), &folderPlace) ||
        !placeOf(file.get(), &filePlace)) {
      *problem = "cannot tell where it leads (system error " + std::to_string(GetLastError()) +
                 "), so it is not read";
      return false;
    }
    if (!inside(folderPlace, filePlace)) {
      *problem =
          "leads out of the game folder (to " + narrow(shownPath(file.get(), filePlace)) + ")";
      return false;
    }
  }
  if (pieces == nullptr) return true;  // only asked whether it would be read
  return readAll(file.get(), limit, *pieces, problem);
}

std::int64_t standardInputFileSize() {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  LARGE_INTEGER size;
  if (input == INVALID_HANDLE_VALUE || input == nullptr || GetFileType(input) != FILE_TYPE_DISK ||
      !GetFileSizeEx(input, &size)) {
    return -1;
  }
  return size.QuadPart;
}

}  // namespace kivhost
