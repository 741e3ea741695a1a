// The child's side of the verdict channel on Win32: the handle it is handed
// (the write end of a pipe whose read end only the parent holds), each record
// one write.
#include <windows.h>

#include <cstdint>
#include <string>

#include "host/validate/verdict_channel.h"

namespace kivhost {

namespace {
// The channel, as the child reads it from standard input.
HANDLE channelHandle = INVALID_HANDLE_VALUE;
}  // namespace

bool readHandoff(std::string* line) {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  char c = 0;
  DWORD got = 0;
  while (line->size() < 200 && ReadFile(input, &c, 1, &got, nullptr) && got == 1 && c != '\n') {
    *line += c;
  }
  return c == '\n';
}

void takeChannel(unsigned long long value, const char* secret) {
  channelHandle = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(value));
  keepChannelSecret(secret);
}

bool writeChannelBytes(const char* data, std::size_t size) {
  while (size > 0) {
    DWORD written = 0;
    if (!WriteFile(channelHandle, data, static_cast<DWORD>(size), &written, nullptr) ||
        written == 0) {
      return false;
    }
    data += written;
    size -= written;
  }
  return true;
}

bool closeChannel() {
  return CloseHandle(channelHandle) != 0;
}

}  // namespace kivhost
