#include "QmlSnapshot.h"

#include "PlimoMac/App/AppClock.h"
#include "PlimoMac/App/QmlRegistration.h"
#include "PlimoMac/Shell/Theme.h"
#include "TestMain/TestPaths.h"

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimeZone>
#include <QtMath>

#include <gtest/gtest.h>

#include "Harness/Await.h"

namespace plimo::test {

QDateTime snapshotNow() { return QDateTime(QDate(2026, 9, 29), QTime(13, 0), Qt::UTC); }

QmlSnapshot::QmlSnapshot() : clock_(snapshotNow()) {
  registerQmlTypes(engine_);
  setAppClock(&clock_);
  setAppTimeZone(QTimeZone("Europe/Moscow"));
}

QmlSnapshot::~QmlSnapshot() {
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
  component.setData(qml.toUtf8(), QUrl(QStringLiteral("qrc:/qml/Snapshot_") + name + QStringLiteral(".qml")));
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
  waitUntil([&] { return shown.window->isExposed(); }, 5000);
  // Let image loads, canvas paints and short animations settle.
  spin(400);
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
