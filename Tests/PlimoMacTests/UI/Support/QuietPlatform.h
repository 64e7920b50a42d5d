#pragma once

// A desktop that never gets in the way of a test: the app is active, its
// window shown, the user at the keyboard.

#include "PlimoMac/Platform/AppPlatform.h"

#include <QObject>

namespace plimo::test {

class QuietPlatform final : public QObject, public AppPlatform {
 public:
  bool isApplicationActive() const override { return true; }
  bool hasVisibleMainWindow() const override { return true; }
  double secondsSinceLastInput() override { return 0; }
  QCoro::Task<std::string> computerName() override { co_return "Test Computer"; }
  QMetaObject::Connection onBecameActive(QObject*, std::function<void()>) override { return {}; }
};

}  // namespace plimo::test
