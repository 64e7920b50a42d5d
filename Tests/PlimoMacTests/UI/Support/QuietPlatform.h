#pragma once

// A desktop that never gets in the way of a test: the app is active, its
// window shown, the user at the keyboard. Links and files it is asked to
// open, and the names the save panel is offered, are only recorded.

#include "PlimoMac/Platform/AppPlatform.h"

#include <QObject>

#include <optional>
#include <string>
#include <vector>

namespace plimo::test {

class QuietPlatform final : public QObject, public AppPlatform {
 public:
  bool isApplicationActive() const override { return true; }
  bool hasVisibleMainWindow() const override { return true; }
  double secondsSinceLastInput() override { return 0; }
  QCoro::Task<std::string> computerName() override { co_return "Test Computer"; }
  QMetaObject::Connection onBecameActive(QObject*, std::function<void()>) override { return {}; }
  // What the app asked the desktop to open, in order.
  void openURL(const std::string& url) override { openedURLs.push_back(url); }
  // The file panel answers with `filesToChoose` (nothing: cancelled).
  QCoro::Task<std::vector<std::string>> chooseFiles() override { co_return filesToChoose; }
  // The save panel is cancelled, once it has been offered its name.
  QCoro::Task<std::optional<std::string>> chooseSaveLocation(std::string suggestedName) override {
    offeredSaveNames.push_back(std::move(suggestedName));
    co_return std::nullopt;
  }

  std::vector<std::string> openedURLs;
  std::vector<std::string> filesToChoose;
  std::vector<std::string> offeredSaveNames;
};

}  // namespace plimo::test
