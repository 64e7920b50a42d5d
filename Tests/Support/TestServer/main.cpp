// plimo-testserver: listens on 127.0.0.1 at a free port and prints
//     http <port>
//     ws <port>
// (the live socket shares the HTTP port, at /v1/ws). It exits when its parent
// process goes away, so a crashed test never leaves it behind, also while a
// test holds it stopped (SIGSTOP: a server that answers nothing, not even a
// ping, and closes nothing). On standard input it takes "stop" (an outage:
// the port closes, every connection breaks, the data stays) and "resume"
// (the same port again), answering "stopped" and "resumed" (or "resume
// failed").

#include "Server.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QLoggingCategory>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/prctl.h>
#include <unistd.h>

int main(int argc, char** argv) {
  const pid_t parent = getppid();
  // SIGKILL: a stopped process would hold any other signal until continued.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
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

  QByteArray input;
  QSocketNotifier commands(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&commands, &QSocketNotifier::activated, &app, [&] {
    char chunk[256];
    const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (n <= 0) {
      commands.setEnabled(false);
      return;
    }
    input.append(chunk, static_cast<qsizetype>(n));
    for (qsizetype end = input.indexOf('\n'); end >= 0; end = input.indexOf('\n')) {
      const QByteArray command = input.left(end).trimmed();
      input.remove(0, end + 1);
      if (command == "stop") {
        server.stop();
        std::printf("stopped\n");
      } else if (command == "resume") {
        std::printf(server.resume() ? "resumed\n" : "resume failed\n");
      }
      std::fflush(stdout);
    }
  });
  return QCoreApplication::exec();
}
