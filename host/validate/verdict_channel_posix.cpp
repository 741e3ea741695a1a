// The child's side of the verdict channel natively: the descriptor it is
// handed (its end of a socket pair that it can only send on), each record
// one write.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "host/validate/verdict_channel.h"

namespace kivhost {

namespace {
int channelFd = -1;
}  // namespace

bool readHandoff(std::string* line) {
  char c = 0;
  while (line->size() < 200 && read(STDIN_FILENO, &c, 1) == 1 && c != '\n') *line += c;
  return c == '\n';
}

void takeChannel(unsigned long long value, const char* secret) {
  channelFd = value > INT_MAX ? -1 : static_cast<int>(value);
  if (channelFd >= 0) fcntl(channelFd, F_SETFD, FD_CLOEXEC);
  keepChannelSecret(secret);
}

bool writeChannelBytes(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t sent = write(channelFd, data, size);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

bool closeChannel() {
  return close(channelFd) == 0;
}

}  // namespace kivhost
