// Listens, for the sandbox test, where a module would connect: a TCP port on
// the loopback (its number written to PORT_FILE once it listens) and a Unix
// socket at SOCKET_PATH; every connection accepted is noted as a line in
// LOG_FILE. Runs until killed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: probe_listener PORT_FILE SOCKET_PATH LOG_FILE\n");
    return 2;
  }
  const int tcp = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (tcp < 0 || bind(tcp, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(tcp, 16) != 0 ||
      getsockname(tcp, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::perror("probe_listener: tcp");
    return 1;
  }
  const int local = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un named = {};
  named.sun_family = AF_UNIX;
  std::strncpy(named.sun_path, argv[2], sizeof named.sun_path - 1);
  unlink(argv[2]);
  if (local < 0 || bind(local, reinterpret_cast<sockaddr*>(&named), sizeof named) != 0 ||
      listen(local, 16) != 0) {
    std::perror("probe_listener: unix");
    return 1;
  }
  std::FILE* port = std::fopen(argv[1], "w");
  if (port == nullptr) return 1;
  std::fprintf(port, "%d\n", ntohs(address.sin_port));
  std::fclose(port);
  for (;;) {
    pollfd ready[2] = {{tcp, POLLIN, 0}, {local, POLLIN, 0}};
    if (poll(ready, 2, -1) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (ready[i].revents == 0) continue;
      const int client = accept(ready[i].fd, nullptr, nullptr);
      if (client >= 0) close(client);
      if (std::FILE* log = std::fopen(argv[3], "a")) {
        std::fprintf(log, "%s connection\n", i == 0 ? "tcp" : "unix");
        std::fclose(log);
      }
    }
  }
}
