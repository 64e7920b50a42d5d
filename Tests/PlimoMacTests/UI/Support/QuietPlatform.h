#pragma once

// A desktop that never gets in the way of a test: the app is active, its
// window shown, the user at the keyboard. Links and files it is asked to
// open, and the names the save panel is offered, are only recorded. The
// media panel is cancelled at once, or stays up until the test answers it
// for a user who looks at it a while (holdMediaPanel).

#include "PlimoMac/Platform/AppPlatform.h"

#include <QCoro/QCoroFuture>
#include <QFuture>
#include <QObject>
#include <QPromise>

#include <memory>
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

  QCoro::Task<std::optional<std::string>> chooseMediaFile(std::string message) override {
    mediaPanelMessages.push_back(std::move(message));
    if (!holdMediaPanel) co_return std::nullopt;
    // A panel asked for while one is up is answered with it.
    if (!mediaPanel_) {
      mediaPanel_ = std::make_shared<QPromise<std::optional<std::string>>>();
      mediaPanel_->start();
    }
    QFuture<std::optional<std::string>> answer = mediaPanel_->future();
    co_return co_await answer;
  }
  // Answers the media panel that is up with `path` (nothing: cancelled).
  void answerMediaPanel(std::optional<std::string> path) {
    if (!mediaPanel_) return;
    const std::shared_ptr<QPromise<std::optional<std::string>>> panel = std::move(mediaPanel_);
    panel->addResult(std::move(path));
    panel->finish();
  }

  std::vector<std::string> openedURLs;
  std::vector<std::string> filesToChoose;
  // The media panel stays up until answerMediaPanel().
  bool holdMediaPanel = false;
  std::vector<std::string> mediaPanelMessages;
  std::vector<std::string> offeredSaveNames;

 private:
  std::shared_ptr<QPromise<std::optional<std::string>>> mediaPanel_;
};

}  // namespace plimo::test
