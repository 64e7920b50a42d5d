#pragma once

// The question a music link opened from outside the window asks before it
// changes anything: joining a playlist adds it to the user's library on the
// server, and a track replaces what plays, so neither happens until the user
// answers. It shows the link's own description (a link can come from any
// application, so nothing is fetched to show it) and answers through the
// application state's offer.

#include "PlimoMac/Views/Base/StateView.h"
#include "PlimoMac/Views/Music/MusicLibraryChanges.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

namespace plimo {

class MusicLinkPromptLogic : public plimo::StateView {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool shown READ shown NOTIFY changed)
  // "playlist" or "track"; empty while nothing is offered.
  Q_PROPERTY(QString kind READ kind NOTIFY changed)
  Q_PROPERTY(QString heading READ heading NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  // The count and owner of a playlist, the artist and length of a track.
  Q_PROPERTY(QString detail READ detail NOTIFY changed)
  // What answering yes does, in a sentence.
  Q_PROPERTY(QString note READ note NOTIFY changed)
  Q_PROPERTY(QString acceptTitle READ acceptTitle NOTIFY changed)

 public:
  explicit MusicLinkPromptLogic(QObject* parent = nullptr);

  bool shown() const { return !kind_.isEmpty(); }
  QString kind() const { return kind_; }
  QString heading() const { return heading_; }
  QString title() const { return title_; }
  QString detail() const { return detail_; }
  QString note() const { return note_; }
  QString acceptTitle() const { return acceptTitle_; }

  // Joins the playlist (then shows it) or plays the track.
  Q_INVOKABLE void accept();
  // Forgets the link.
  Q_INVOKABLE void dismiss();

 protected:
  void watch(AppState& state) override;
  void refresh() override;

 private:
  QString kind_;
  QString heading_;
  QString title_;
  QString detail_;
  QString note_;
  QString acceptTitle_;
};

}  // namespace plimo
