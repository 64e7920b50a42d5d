#include "PlimoTransport/LowDelayConnections.h"

#include <atomic>

#ifdef __linux__
#include <dlfcn.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

namespace plimo {

namespace {
std::atomic<bool> lowDelayEnabled{false};
}  // namespace

void enableLowDelayConnections() { lowDelayEnabled.store(true, std::memory_order_relaxed); }

}  // namespace plimo

#ifdef __linux__

// Found before the C library's own by every library of the process (Qt's
// socket engine among them), as a definition in the program is.
extern "C" int connect(int fd, const sockaddr* address, socklen_t length) {
  using Connect = int (*)(int, const sockaddr*, socklen_t);
  static const auto next = reinterpret_cast<Connect>(dlsym(RTLD_NEXT, "connect"));
  if (plimo::lowDelayEnabled.load(std::memory_order_relaxed) && address &&
      (address->sa_family == AF_INET || address->sa_family == AF_INET6)) {
    int type = 0;
    socklen_t size = sizeof type;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) == 0 && type == SOCK_STREAM) {
      const int on = 1;
      // A failure leaves the connection as it would have been.
      (void)setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
  }
  return next(fd, address, length);
}

#endif
