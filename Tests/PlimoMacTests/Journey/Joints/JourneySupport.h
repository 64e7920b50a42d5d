#pragma once

// What the journeys through the window share: links handed to the running
// application as a later launch hands them, the texts a part of the window
// shows, and real pointer input.

#include "../../E2E/Support/WindowApp.h"
#include "PlimoMac/App/PlimoMacApp.h"
#include "PlimoMac/Platform/LinkIntake.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace plimo::test::journey {

// The running application's link intake, on a socket in a private runtime
// folder, routed to the window's state as main() routes it.
class RunningIntake {
 public:
  explicit RunningIntake(AppState& state) : intake_(folder_.filePath(QStringLiteral("plimo-links"))) {
    QFile::setPermissions(folder_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    listening_ = intake_.listen();
    routeOpenedLinks(intake_, state);
  }
  bool listening() const { return listening_; }

  // What a second launch of the application with `link` as its argument
  // does: it hands the link to the running instance. False when none took it.
  bool launchWith(const std::string& link) const {
    return LinkIntake(folder_.filePath(QStringLiteral("plimo-links"))).forward(QString::fromStdString(link));
  }

 private:
  QTemporaryDir folder_;
  LinkIntake intake_;
  bool listening_ = false;
};

// The texts of the shown text items under `root`, in depth-first order.
inline std::vector<std::string> shownTexts(QQuickItem* root, const QString& name = {}) {
  std::vector<std::string> out;
  if (!root || !root->isVisible()) return out;
  if ((name.isEmpty() || root->objectName() == name) && root->metaObject()->indexOfProperty("text") >= 0) {
    const QString text = root->property("text").toString();
    if (!text.isEmpty()) out.push_back(text.toStdString());
  }
  for (QQuickItem* child : root->childItems())
    for (std::string& text : shownTexts(child, name)) out.push_back(std::move(text));
  return out;
}

inline bool showsText(QQuickItem* root, const std::string& text) {
  const auto texts = shownTexts(root);
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

inline QPoint centreOf(QQuickItem* item) {
  return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

}  // namespace plimo::test::journey
