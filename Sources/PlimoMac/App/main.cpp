#include "PlimoMac/App/AppWindow.h"
#include "PlimoMac/App/DesignSnapshot.h"
#include "PlimoMac/App/PlimoMacApp.h"
#include "PlimoMac/App/QaInput.h"
#include "PlimoMac/Demo/DemoContent.h"
#include "PlimoMac/Platform/AppRun.h"
#include "PlimoMac/Platform/FirstFrame.h"
#include "PlimoMac/Platform/NotificationManager.h"
#include "PlimoMac/Platform/TerminationSignals.h"
#include "PlimoMac/Platform/UpdateChecker.h"
#include "PlimoMac/Services/Media/Staging.h"
#include "PlimoMac/Shell/ColourEmoji.h"
#include "PlimoMac/Shell/MotionPreference.h"
#include "PlimoMac/Shell/PictureDecode.h"
#include "PlimoMac/Shell/SystemAppearance.h"
#include "PlimoMac/Shell/Theme.h"
#include "PlimoMac/State/AppState.h"

#include <QDBusConnection>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>

#include <malloc.h>

#include <future>

namespace {

// Blocks from this size up get a mapping of their own (the C library's
// starting threshold, kept fixed).
constexpr int kOwnMappingFrom = 128 * 1024;

}  // namespace

int main(int argc, char* argv[]) {
  // Pictures, sticker frames and the parse buffers of a start are large
  // blocks that live a short while. The C library raises its mapping
  // threshold to the size of each such block freed, after which the next
  // ones come from the heaps, where the holes they leave keep the window's
  // memory high long after. A fixed threshold maps them on their own and
  // hands them back whole when freed.
  mallopt(M_MMAP_THRESHOLD, kOwnMappingFrom);
  plimo::markApplicationRun();
  // Qt's multimedia has two backends here; GStreamer is the desktop's own.
  if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND")) qputenv("QT_MEDIA_BACKEND", "gstreamer");
  // The JavaScript engine compiles a function to machine code from its third
  // call, and each compilation changes page protections, which stalls every
  // core the process runs on. Most bindings of the window run a few times
  // while it is built and seldom after; those that keep running (the list
  // rows') still reach the threshold within a few rows.
  if (qEnvironmentVariableIsEmpty("QV4_JIT_CALL_THRESHOLD")) qputenv("QV4_JIT_CALL_THRESHOLD", "30");
  // Qt's limit on a picture's memory is one for the whole process: set
  // before any thread reads a picture.
  plimo::PictureDecode::setUp();
  // Before Qt reads the font configuration.
  plimo::useColourEmoji(plimo::colourEmojiFolder());
  QGuiApplication app(argc, argv);
  // The first text the window lays out reads the system's fonts: the font
  // configuration and every installed face, a good part of the start. A
  // worker reads them meanwhile, while this thread builds the state and
  // waits for the window's types; the font database is shared and locked.
  // Made after the application, the reading ends before the application
  // (and its font database) goes, however early the launch returns.
  const auto fontsRead = std::async(std::launch::async, [] { QFontDatabase::families(); });
  QGuiApplication::setApplicationName(QStringLiteral("Plimo"));
  QGuiApplication::setOrganizationName(QStringLiteral("Plimo"));
  // The server picks the announcements it shows by the version a client names.
  QGuiApplication::setApplicationVersion(plimo::AppVersion::shortVersion());
  plimo::quitOnTerminationSignals(app);

  // A link the desktop opened us with.
  QString link;
  for (const QString& argument : QGuiApplication::arguments().mid(1))
    if (plimo::isPlimoLink(argument)) link = argument;

  // One window per user: a running instance takes the link and comes to the
  // front. A QA run (snapshots, self-check, probes) is a program of its own
  // and neither hands over nor takes other launches' links.
  plimo::LinkIntake intake(plimo::LinkIntake::standardSocketPath());
  const bool qaRun = plimo::DesignSnapshot::requested();
  if (!qaRun) {
    if (intake.forward(link)) return 0;
    intake.listen();
  }
  // Only the running instance clears what an earlier run left staged.
  plimo::Staging::sweep();

  plimo::NotificationManager::shared().requestAuthorization();
  // The scene holds the one update checker from the start, so its schedule
  // runs whether or not a view has looked at it yet.
  plimo::UpdateChecker::shared();
  auto* systemAppearance = new plimo::SystemAppearance(QDBusConnection::sessionBus(), plimo::Theme::shared(), &app);
  systemAppearance->start();
  plimo::motion::loadDesktopPreference();

  plimo::AppEnvironment environment = plimo::AppEnvironment::standard();
  // The work the first frame does not show waits for it (see FirstFrame.h).
  plimo::FirstFrame::hold(plimo::DesignSnapshot::firstFrameLimitMs());
  plimo::AppState state(std::move(environment));
  // Demonstration mode, or the demo behind the pairing screen, fills the
  // state before the window first reads it.
  plimo::fillAtLaunch(state);
  plimo::routeOpenedLinks(intake, state);
  auto engine = plimo::mac::loadMainWindow(&state);
  if (!engine) return 1;
  auto* window = qobject_cast<QQuickWindow*>(engine->rootObjects().constFirst());
  if (window) {
    plimo::DesignSnapshot::reportFirstFrame(*window);
    // Frames are swapped on the thread that renders; the gate opens on this one.
    auto once = std::make_shared<QMetaObject::Connection>();
    *once = QObject::connect(window, &QQuickWindow::frameSwapped, &app, [once] {
      QObject::disconnect(*once);
      plimo::FirstFrame::open();
    }, Qt::QueuedConnection);
  }
  plimo::QaInput::startIfRequested(window, &state);

  // Any later launch brings the window to the front; its link comes with it.
  QObject::connect(&intake, &plimo::LinkIntake::raiseRequested, &app, [window] {
    if (!window) return;
    window->show();
    window->raise();
    window->requestActivate();
  });

  // The content's first showing runs the start-up hooks.
  QTimer::singleShot(0, &app, [] {
    std::map<std::string, std::string> variables;
    if (qEnvironmentVariableIsSet("PLIMO_SNAPSHOT")) variables["PLIMO_SNAPSHOT"] = qgetenv("PLIMO_SNAPSHOT").toStdString();
    plimo::runOnShow(variables, plimo::UserDefaults::standard(), plimo::Theme::shared(),
                     [] { plimo::DesignSnapshot::runIfRequested(); });
  });
  if (!link.isEmpty()) intake.take(link);
  const int code = QGuiApplication::exec();
  // A sign-out just before the quit may still be telling the server; the
  // window already showed this computer signed out, so the server must hear it.
  state.session()->finishUnlink();
  return code;
}
