#pragma once

// Renders real QML of the app offscreen and saves it as a PNG in
// build/test-output/: the way UI tests look at components and screens.
//
// The fixture state is the screenshot convention: the app clock at
// 2026-09-29 13:00:00 UTC, the time zone Europe/Moscow, and the appearance
// chosen per picture. QML text given to render() is loaded as if it were a
// file beside the app's own QML, so it can use the shared components by name.

#include "PlimoTransport/Async.h"

#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QVariantMap>

#include <memory>


namespace plimo::test {

// The fixed wall time of screenshot runs.
QDateTime snapshotNow();

// Waits until the scene in `window` has settled and been drawn since: no
// image is loading, no animation runs, no popup is opening or closing, no
// pooled work (image decoding) or
// request of the shared network session is out, no posted event is left,
// and a frame was rendered after that. False when it did not settle within
// `timeoutMs`.
bool waitForSettledScene(QQuickWindow& window, int timeoutMs = 10000);
// What keeps the scene from settling now (the first busy thing found, for a
// failure's message); empty when nothing does.
QString sceneBusyWith(QQuickWindow& window);

class QmlSnapshot {
 public:
  QmlSnapshot();
  ~QmlSnapshot();
  QmlSnapshot(const QmlSnapshot&) = delete;
  QmlSnapshot& operator=(const QmlSnapshot&) = delete;

  // Loads `qml` (a document whose root is an Item), sets `properties` on its
  // root, lays it out at its implicit size (or `size` when given) on the
  // theme's canvas colour in the given appearance, renders it and saves
  // "<name>-light.png" or "<name>-dark.png". Fails the test when the QML does
  // not load; returns the picture.
  QImage render(const QString& qml, const QString& name, bool dark, const QVariantMap& properties = {},
                QSize size = {});

  // The same for one shared component by name, e.g. component("CountBadge").
  QImage renderComponent(const QString& component, const QString& name, bool dark,
                         const QVariantMap& properties = {}, QSize size = {});

  // The QML shown in a window of its own, for tests that click and wait.
  struct Shown {
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<QObject> root;
    QQuickItem* item = nullptr;
  };
  // Loads and shows like render(), without grabbing; `item` is null (and the
  // test has failed) when the QML did not load.
  Shown show(const QString& qml, const QString& name, bool dark, const QVariantMap& properties = {},
             QSize size = {});

  QQmlEngine& engine() { return engine_; }
  // The app clock while the snapshot exists: delays of the interface that
  // run on it pass only when the test moves it.
  VirtualClock& clock() { return clock_; }

 private:
  QQmlEngine engine_;
  VirtualClock clock_;
};

}  // namespace plimo::test
