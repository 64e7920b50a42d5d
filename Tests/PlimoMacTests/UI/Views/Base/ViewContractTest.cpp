// What the application state offers the QML views (its properties and
// invokable methods) against what the views the application ships read: each
// is read by some view as `appState.<name>`, or is named below with what reads
// it by name instead. A property a view was meant to bind to but never
// does, or an entry left here after a view took it up, fails the check.

#include "PlimoMac/State/AppState.h"

#include <QDirIterator>
#include <QFile>
#include <QMetaMethod>
#include <QRegularExpression>

#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

using namespace plimo;

namespace {

// Offered to QML though no view reads it as `appState.<name>`: the name, and
// who reads it by name at run time. C++ view logic is no reason to be here:
// it calls the state's functions, which need no exposure to QML.
const std::map<std::string, std::string> kReadOutsideQml{};

// The names AppState itself (not QObject) offers to QML.
std::set<std::string> offeredNames() {
  const QMetaObject& meta = AppState::staticMetaObject;
  std::set<std::string> names;
  for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) names.insert(meta.property(i).name());
  for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
    const QMetaMethod method = meta.method(i);
    if (method.methodType() == QMetaMethod::Method || method.methodType() == QMetaMethod::Slot)
      names.insert(method.name().toStdString());
  }
  return names;
}

// Every QML file the application ships, as one text.
QString shippedQml() {
  QString all;
  QDirIterator files(QStringLiteral(":/Plimo"), {QStringLiteral("*.qml")}, QDir::Files, QDirIterator::Subdirectories);
  while (files.hasNext()) {
    QFile file(files.next());
    if (file.open(QIODevice::ReadOnly)) all += QString::fromUtf8(file.readAll()) + QLatin1Char('\n');
  }
  return all;
}

bool readByQml(const QString& qml, const std::string& name) {
  const QRegularExpression use(QStringLiteral("\\bappState\\s*\\.\\s*%1\\b")
                                   .arg(QRegularExpression::escape(QString::fromStdString(name))));
  return use.match(qml).hasMatch();
}

}  // namespace

TEST(AppStateContract, EveryPropertyAndInvokableIsReadByAViewOrListedWithItsReader) {
  const QString qml = shippedQml();
  ASSERT_GT(qml.size(), 10000) << "the QML resources did not load";
  const std::set<std::string> offered = offeredNames();
  ASSERT_FALSE(offered.empty()) << "the meta-object lists nothing";

  for (const std::string& name : offered) {
    const bool read = readByQml(qml, name);
    const bool listed = kReadOutsideQml.count(name) > 0;
    EXPECT_TRUE(read || listed) << name << ": no view reads it; bind a view to it, drop it from what QML sees, "
                                           "or list who reads it";
    EXPECT_FALSE(read && listed) << name << ": a view reads it now, so it leaves the list";
  }
  for (const auto& [name, reader] : kReadOutsideQml)
    EXPECT_TRUE(offered.count(name)) << name << " is listed (" << reader << ") but no longer offered";
}
