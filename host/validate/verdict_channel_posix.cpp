// The child's side of the verdict channel natively: the descriptor it is
// handed, written in place from the start of the file.
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "host/validate/verdict_channel.h"

namespace kivhost {

int channelFd = -1;

bool readHandoff(std::string* line) {
  char c = 0;
  while (line->size() < 200 && read(STDIN_FILENO, &c, 1) == 1 && c != '\n') *line += c;
  return c == '\n';
}

void takeChannel(unsigned long long value) {
  channelFd = value > INT_MAX ? -1 : static_cast<int>(value);
  if (channelFd >= 0) fcntl(channelFd, F_SETFD, FD_CLOEXEC);
}

bool writeChannel(const std::string& text, bool truncate) {
  if (truncate && ftruncate(channelFd, 0) != 0) return false;
  return pwrite(channelFd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
}

// The fault record after the call record, from the fault's handler.
void writeFaultRecord(const char* record, std::size_t size) {
  if (channelFd >= 0) {
    static_cast<void>(pwrite(channelFd, record, size, static_cast<off_t>(kCallRecordBytes)));
  }
}

bool closeChannel() {
  return close(channelFd) == 0;
}

}  // namespace kivhost
