#include "QmlSnapshot.h"

#include "PlimoMac/App/QmlEngineSetup.h"
#include "PlimoMac/Platform/AppClock.h"
#include "PlimoMac/Shell/Theme.h"
#include "TestMain/TestPaths.h"

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlProperty>
#include <QThreadPool>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimeZone>
#include <QtMath>

#include <gtest/gtest.h>

#include "Harness/Await.h"
#include "Harness/NetworkQuiet.h"
#include "PlimoTransport/APIClient.h"

namespace plimo::test {

QDateTime snapshotNow() { return QDateTime(QDate(2026, 9, 29), QTime(13, 0), Qt::UTC); }

namespace {

bool animationRuns(const QObject* object) {
  return object->inherits("QQuickAbstractAnimation") && object->property("running").toBool();
}

// An animation that runs (a Behavior's, a transition's, a declared one), a
// popup on its way in or out, or an image still loading, among `object`'s own children that are not items
// (items are visited through the item tree, which also holds the delegates
// that views made and the popups' overlay): the first such object found.
const QObject* busyObject(const QObject* object) {
  if (animationRuns(object)) return object;
  // A popup (sheet, menu, tooltip) whose enter or exit transition runs: its
  // transitions belong to the popup, not to any item.
  if (object->inherits("QQuickPopup") && object->property("visible").toBool() && !object->property("opened").toBool())
    return object;
  if (object->inherits("QQuickImageBase") && object->property("status").toInt() == 2) return object;  // Loading
  for (const QObject* child : object->children())
    if (!qobject_cast<const QQuickItem*>(child))
      if (const QObject* busy = busyObject(child)) return busy;
  return nullptr;
}

// The item's opacity is moving: a Behavior on it runs its animation.
bool opacityMoves(const QQuickItem* item) {
  for (const QObject* child : item->children()) {
    if (!child->inherits("QQuickBehavior")) continue;
    if (child->property("targetProperty").value<QQmlProperty>().name() != QLatin1String("opacity")) continue;
    for (const QObject* animation : child->children())
      if (animationRuns(animation)) return true;
  }
  return false;
}

const QObject* busyItem(const QQuickItem* item) {
  // Nothing under a transparent item is drawn: what moves there (a hidden
  // slot following the layout) cannot change the picture until the item's
  // own opacity starts to move.
  if (item->opacity() == 0 && !opacityMoves(item)) return nullptr;
  if (const QObject* busy = busyObject(item)) return busy;
  for (const QQuickItem* child : item->childItems())
    if (const QObject* busy = busyItem(child)) return busy;
  return nullptr;
}

bool sceneBusy(QQuickWindow& window) { return !sceneBusyWith(window).isEmpty(); }

}  // namespace

QString sceneBusyWith(QQuickWindow& window) {
  drainPostedEvents();
  if (const QObject* busy = busyItem(window.contentItem())) {
    const QObject* owner = busy->parent();
    return QStringLiteral("%1 \"%2\" in %3 \"%4\"")
        .arg(QString::fromLatin1(busy->metaObject()->className()), busy->objectName(),
             owner ? QString::fromLatin1(owner->metaObject()->className()) : QString(),
             owner ? owner->objectName() : QString());
  }
  if (const int running = QThreadPool::globalInstance()->activeThreadCount(); running > 0)
    return QStringLiteral("%1 task(s) of the global thread pool").arg(running);
  if (requestsInFlight(*sharedNetworkSession())) return QStringLiteral("requests of the shared network session");
  return {};
}

bool waitForSettledScene(QQuickWindow& window, int timeoutMs) {
  if (!waitUntil([&] { return window.isExposed() && !sceneBusy(window); }, timeoutMs)) return false;
  int frames = 0;
  const auto counting = QObject::connect(&window, &QQuickWindow::frameSwapped, [&frames] { ++frames; });
  window.update();
  const bool drawn = waitUntil(
      [&] {
        if (sceneBusy(window)) frames = 0;  // what changed meanwhile is drawn next
        if (frames == 0) window.update();
        return frames > 0;
      },
      timeoutMs);
  QObject::disconnect(counting);
  return drawn;
}

QmlSnapshot::QmlSnapshot() : clock_(snapshotNow()) {
  setUpQmlEngine(engine_);
  setAppClock(&clock_);
  setAppTimeZone(QTimeZone("Europe/Moscow"));
}

QmlSnapshot::~QmlSnapshot() {
  // Pooled work of this picture (image decoding, video posters) ends with
  // it, and what it hands back is delivered here: left running, it would keep
  // the next picture's scene busy, however long that one waited.
  EXPECT_TRUE(waitUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }, 60000))
      << "pooled work of this picture still runs";
  drainPostedEvents();
  // Items a view let go of (list delegates, loaded components) are deleted
  // later; their timers run on this snapshot's clock, so they go first.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  setAppClock(nullptr);
  setAppTimeZone(QTimeZone());
  Theme::shared().setAppAppearance(std::nullopt);
}

QmlSnapshot::Shown QmlSnapshot::show(const QString& qml, const QString& name, bool dark,
                                     const QVariantMap& properties, QSize size) {
  Theme::shared().setAppAppearance(dark);
  Shown shown;

  QQmlComponent component(&engine_);
  // Loaded as a file of the app's QML folder, so its components resolve.
  component.setData(qml.toUtf8(), QUrl(QStringLiteral("qrc:/Plimo/Snapshot_") + name + QStringLiteral(".qml")));
  // Qt 6.4 crashes when a component with errors is asked for an object.
  if (!component.isError()) shown.root.reset(component.createWithInitialProperties(properties));
  if (!shown.root) {
    ADD_FAILURE() << "QML did not load: " << component.errorString().toStdString();
    return shown;
  }
  auto* item = qobject_cast<QQuickItem*>(shown.root.get());
  if (!item) {
    ADD_FAILURE() << "the QML root is not an Item";
    return shown;
  }

  shown.window = std::make_unique<QQuickWindow>();
  shown.window->setColor(Theme::shared().canvas());
  item->setParentItem(shown.window->contentItem());
  const QSize box = size.isValid()
                        ? size
                        : QSize(qMax(1, qCeil(item->implicitWidth() > 0 ? item->implicitWidth() : item->width())),
                                qMax(1, qCeil(item->implicitHeight() > 0 ? item->implicitHeight() : item->height())));
  item->setSize(box);
  shown.window->resize(box);
  shown.window->show();
  // Image loads, decoding and the animations of the first appearance end
  // before anyone looks.
  EXPECT_TRUE(waitForSettledScene(*shown.window))
      << name.toStdString() << ": the scene did not settle, busy with " << sceneBusyWith(*shown.window).toStdString();
  shown.item = item;
  return shown;
}

QImage QmlSnapshot::render(const QString& qml, const QString& name, bool dark, const QVariantMap& properties,
                           QSize size) {
  Shown shown = show(qml, name, dark, properties, size);
  if (!shown.item) return {};
  QImage image = shown.window->grabWindow();
  const QString file = outputDir() + QLatin1Char('/') + name + (dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png"));
  EXPECT_TRUE(image.save(file)) << file.toStdString();
  shown.item->setParentItem(nullptr);  // the root goes before its window
  return image;
}

QImage QmlSnapshot::renderComponent(const QString& component, const QString& name, bool dark,
                                    const QVariantMap& properties, QSize size) {
  return render(QStringLiteral("import QtQuick\n") + component + QStringLiteral(" {}\n"), name, dark, properties, size);
}

}  // namespace plimo::test
