#pragma once

// The base of the music views' logic objects: the application state they
// act on (set from QML), and a recomputation whenever the state fields they
// name or the music library's published fields change.

#include "PlimoMac/State/StateSignal.h"

#include <QObject>
#include <QPointer>

#include <vector>

namespace plimo {

class MusicLibrary;

class MusicView : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* state READ stateObject WRITE setStateObject NOTIFY stateChanged)

 public:

  MusicView(std::vector<StateSignal> watched, QObject* parent = nullptr);

  QObject* stateObject() const;
  void setStateObject(QObject* state);
  void setState(AppState* state);
  AppState* state() const { return state_; }
  MusicLibrary& library() const;

 signals:
  void stateChanged();
  void changed();

 protected:
  // Recomputes the view's values; emits `changed` afterwards.
  virtual void refresh() {}
  void update();

  QPointer<AppState> state_;

 private:
  std::vector<StateSignal> watched_;
  std::vector<QMetaObject::Connection> connections_;
};

}  // namespace plimo
