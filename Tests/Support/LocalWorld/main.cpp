// plimo-localworld: a local server with people around the user, for trying
// the app on one machine. It starts the test server, prints its port as
// "http <port>", seeds the user and a contact (with a story of hers and her
// sticker pack, which the user's phone added to the account), then every
// second reads the screen for a pairing code (the user's phone) and lets the
// contact answer.
// It reaches no other host. Stops on SIGINT or SIGTERM, taking the server
// with it.

#include "Harness/TestServer.h"
#include "LocalWorld/LocalWorld.h"
#include "PlimoTransport/Async.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <csignal>
#include <cstdio>
#include <sys/signalfd.h>
#include <unistd.h>

using namespace plimo;
using namespace plimo::test;

namespace {

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// Ends the event loop on SIGINT or SIGTERM, through a descriptor the loop
// watches, so the server process is stopped by our destructors.
void quitOnSignals(QCoreApplication& app) {
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  sigprocmask(SIG_BLOCK, &stops, nullptr);
  const int fd = signalfd(-1, &stops, SFD_CLOEXEC);
  if (fd < 0) return;
  auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, &app);
  QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] { app.quit(); });
}

// One second of the world: the phone looks at the screen, then both phones
// take their messages. A failed turn is reported and the next one tries again.
QCoro::Task<> turn(LocalWorld& world) {
  try {
    if (QScreen* screen = QGuiApplication::primaryScreen()) world.pairFrom(screen->grabWindow(0).toImage());
    co_await world.step();
  } catch (const std::exception& e) {
    say(std::string("Ошибка локального мира: ") + e.what());
  }
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  quitOnSignals(app);

  TestServer server;
  say("http " + std::to_string(server.port()));

  LocalWorld world(server);
  world.report = say;
  // Turns never overlap: the next starts a second after the last ended.
  QTimer next;
  next.setSingleShot(true);
  next.setInterval(1000);
  const auto startTurn = [&] {
    spawn(&app, [&](CancelToken) -> QCoro::Task<> {
      co_await turn(world);
      next.start();
    });
  };
  QObject::connect(&next, &QTimer::timeout, &app, startTurn);
  spawn(&app, [&](CancelToken) -> QCoro::Task<> {
    try {
      co_await world.seed();
      // Her sticker pack, in the catalog and already among the user's packs
      // (added on the phone), and a story of hers in the stories strip.
      world.addStickerPack();
      co_await world.addStickerPackForUser();
      co_await world.publishContactStory(LocalWorld::storyPicture(), "image/png", "evening.png", "image",
                                         std::nullopt, std::string("Вечер у моря"));
    } catch (const std::exception& e) {
      say(std::string("Не удалось подготовить пользователей: ") + e.what());
      app.exit(1);
      co_return;
    }
    say("Пользователь «" + world.people().userName + "» и контакт «" + world.people().contactName +
        "» готовы. Телефон ждёт код входа на экране.");
    next.start();
  });
  return app.exec();
}
