// The child's side of the verdict channel on Win32: the handle it is handed,
// written in place from the start of the file.
#include <windows.h>

#include <cstdint>
#include <string>

#include "host/validate/verdict_channel.h"

namespace kivhost {

// The channel, as the child reads it from standard input.
HANDLE channelHandle = INVALID_HANDLE_VALUE;

bool readHandoff(std::string* line) {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  char c = 0;
  DWORD got = 0;
  while (line->size() < 200 && ReadFile(input, &c, 1, &got, nullptr) && got == 1 && c != '\n') {
    *line += c;
  }
  return c == '\n';
}

void takeChannel(unsigned long long value) {
  channelHandle = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(value));
}

bool writeChannel(const std::string& text, bool truncate) {
  if (SetFilePointer(channelHandle, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) {
    return false;
  }
  DWORD written = 0;
  const BOOL ok =
      WriteFile(channelHandle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  if (truncate && !SetEndOfFile(channelHandle)) return false;
  return ok && written == text.size();
}

// The fault record after the call record, from the fault's handler.
void writeFaultRecord(const char* record, std::size_t size) {
  if (channelHandle == INVALID_HANDLE_VALUE) return;
  if (SetFilePointer(channelHandle, static_cast<LONG>(kCallRecordBytes), nullptr, FILE_BEGIN) ==
      INVALID_SET_FILE_POINTER) {
    return;
  }
  DWORD written = 0;
  WriteFile(channelHandle, record, static_cast<DWORD>(size), &written, nullptr);
}

bool closeChannel() {
  return CloseHandle(channelHandle) != 0;
}

}  // namespace kivhost
