// plimo-testserver: listens on 127.0.0.1 at a free port and prints
//     http <port>
//     ws <port>
// (the live socket shares the HTTP port, at /v1/ws). It exits when its parent
// process goes away, so a crashed test never leaves it behind.

#include "Server.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QLoggingCategory>

#include <csignal>
#include <cstdio>
#include <sys/prctl.h>
#include <unistd.h>

int main(int argc, char** argv) {
  const pid_t parent = getppid();
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != parent) return 0;  // the parent was already gone

  QCoreApplication app(argc, argv);
  // Qt warns about every upgrade the server refuses on purpose; the refusals
  // are in the socket records instead.
  QLoggingCategory::setFilterRules(QStringLiteral("qt.httpserver.warning=false"));
  QCoreApplication::setApplicationName(QStringLiteral("plimo-testserver"));

  testserver::Server server;
  const quint16 port = server.listen(QHostAddress::LocalHost, 0);
  if (port == 0) {
    std::fprintf(stderr, "plimo-testserver: cannot listen on 127.0.0.1\n");
    return 1;
  }
  std::printf("http %u\nws %u\n", static_cast<unsigned>(port), static_cast<unsigned>(port));
  std::fflush(stdout);
  return QCoreApplication::exec();
}
