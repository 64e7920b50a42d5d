#pragma once

// The one way the views open and close a music sheet (playlist create and
// edit, track edit, the picker, the send sheet). The sheet to show is the
// music library's `sheet`; this presenter writes it, numbers each
// presentation, and keeps a sheet's own close from touching a newer one:
// a save that ends after its sheet was replaced dismisses nothing.
// Available to QML as the singleton MusicSheets.

#include "PlimoMac/Services/Music/MusicLibrary.h"

#include <QObject>
#include <QString>

#include <optional>
#include <string>

namespace plimo {

class MusicSheetPresenter : public QObject {
  Q_OBJECT
  // "", "newPlaylist", "editPlaylist", "editTrack", "picker" or "send".
  Q_PROPERTY(QString kind READ kind NOTIFY changed)
  // Rises with every new sheet (a sheet of another identity); 0 before any.
  Q_PROPERTY(int presentation READ presentation NOTIFY changed)
  // The sheet's fixed size; a height of 0 fits the content.
  Q_PROPERTY(int sheetWidth READ sheetWidth NOTIFY changed)
  Q_PROPERTY(int sheetHeight READ sheetHeight NOTIFY changed)

 public:
  explicit MusicSheetPresenter(MusicLibrary& library, QObject* parent = nullptr);
  static MusicSheetPresenter& shared();

  QString kind() const;
  int presentation() const { return presentation_; }
  int sheetWidth() const;
  int sheetHeight() const;
  // The sheet shown, for the sheet views to take their payload from.
  const std::optional<MusicSheet>& sheet() const { return library_.sheet(); }

  Q_INVOKABLE void openNewPlaylist();
  // Nothing when the library does not hold the playlist or the track.
  Q_INVOKABLE void openPlaylistEdit(const QString& playlistID);
  Q_INVOKABLE void openTrackEdit(const QString& playlistID, const QString& trackID);
  Q_INVOKABLE void openPicker(const QString& threadID);
  Q_INVOKABLE void openSend(const QString& body, const QString& title, bool directOnly);
  void open(MusicSheet sheet);
  // Closes whatever sheet shows.
  Q_INVOKABLE void close();
  // Closes the sheet of that presentation only; a stale one is ignored.
  Q_INVOKABLE void dismiss(int presentation);

 signals:
  void changed();

 private:
  void follow();

  MusicLibrary& library_;
  int presentation_ = 0;
  std::string shownID_;
};

}  // namespace plimo
