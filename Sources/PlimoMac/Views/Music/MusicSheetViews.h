#pragma once

// The view logic of the four music sheets. Each takes its payload from the
// presenter when QML gives it its presentation number, and closes itself
// only through that number, so a late save never closes a newer sheet.
// Saves and sends outlive their sheet: they belong to the application state
// and still end with their notice.

#include "PlimoMac/Shell/KeyedListModel.h"
#include "PlimoMac/State/AppState.h"
#include "PlimoMac/Views/Base/StateView.h"
#include "PlimoMac/Views/Music/MusicSheetPresenter.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <string>

namespace plimo {

// What every sheet shares: its presentation.
class MusicSheetLogic : public plimo::StateView {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(int presentation READ presentation WRITE setPresentation NOTIFY changed)

 public:
  explicit MusicSheetLogic(QObject* parent = nullptr);

  int presentation() const { return presentation_; }
  void setPresentation(int value);

  // Closes this sheet (and no newer one).
  Q_INVOKABLE void dismiss();

 protected:
  // Called once, when the presentation is set: take the payload.
  virtual void begin(const MusicSheet& sheet) = 0;

  int presentation_ = 0;
};

class MusicPlaylistEditLogic : public plimo::MusicSheetLogic {
  Q_OBJECT
  QML_NAMED_ELEMENT(MusicPlaylistEditLogic)
  Q_PROPERTY(bool createMode READ createMode NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString primaryText READ primaryText NOTIFY changed)
  Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
  Q_PROPERTY(bool showOnProfile READ showOnProfile WRITE setShowOnProfile NOTIFY changed)
  Q_PROPERTY(bool allowSave READ allowSave WRITE setAllowSave NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(bool primaryEnabled READ primaryEnabled NOTIFY changed)
  Q_PROPERTY(bool privacyShown READ privacyShown NOTIFY changed)
  Q_PROPERTY(bool keyBannerShown READ keyBannerShown NOTIFY changed)
  // The gradient seed of the cover preview while creating.
  Q_PROPERTY(QString coverSeed READ coverSeed NOTIFY changed)
  Q_PROPERTY(bool resetShown READ resetShown NOTIFY changed)
  // The playlist edited; empty while creating.
  Q_PROPERTY(QString playlistId READ playlistID NOTIFY changed)

 public:
  explicit MusicPlaylistEditLogic(QObject* parent = nullptr);

  bool createMode() const { return !opened_; }
  QString title() const;
  QString primaryText() const;
  QString name() const { return name_; }
  void setName(const QString& value);
  bool showOnProfile() const { return showOnProfile_; }
  void setShowOnProfile(bool value);
  bool allowSave() const { return allowSave_; }
  void setAllowSave(bool value);
  bool busy() const { return busy_; }
  bool primaryEnabled() const;
  bool privacyShown() const { return !opened_ || opened_->isOwner; }
  bool keyBannerShown() const;
  QString coverSeed() const;
  bool resetShown() const;
  QString playlistID() const { return opened_ ? QString::fromStdString(opened_->id.rawValue()) : QString(); }
  // The playlist as the library holds it now (it may have a new cover).
  std::optional<Playlist> current() const;

  Q_INVOKABLE void save();
  // "Выбрать обложку…": asks the desktop for a picture, then sets it.
  Q_INVOKABLE void pickCover();
  Q_INVOKABLE void resetCover();

 protected:
  void begin(const MusicSheet& sheet) override;

 private:
  std::optional<Playlist> opened_;
  QString name_;
  bool showOnProfile_ = true;
  bool allowSave_ = true;
  bool busy_ = false;
};

class MusicTrackEditLogic : public plimo::MusicSheetLogic {
  Q_OBJECT
  QML_NAMED_ELEMENT(MusicTrackEditLogic)
  Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY changed)
  Q_PROPERTY(QString artist READ artist WRITE setArtist NOTIFY changed)
  Q_PROPERTY(QString lyrics READ lyrics WRITE setLyrics NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  // The cover, fixed at opening.
  Q_PROPERTY(QString coverId READ coverID NOTIFY changed)
  Q_PROPERTY(QString coverSeed READ coverSeed NOTIFY changed)

 public:
  explicit MusicTrackEditLogic(QObject* parent = nullptr);

  QString title() const { return title_; }
  void setTitle(const QString& value);
  QString artist() const { return artist_; }
  void setArtist(const QString& value);
  QString lyrics() const { return lyrics_; }
  void setLyrics(const QString& value);
  bool busy() const { return busy_; }
  QString coverID() const;
  QString coverSeed() const;

  Q_INVOKABLE void save();

 protected:
  void begin(const MusicSheet& sheet) override;

 private:
  std::string playlistID_;
  std::optional<PlaylistTrack> track_;
  QString title_;
  QString artist_;
  QString lyrics_;
  bool busy_ = false;
};

class MusicPickerLogic : public plimo::MusicSheetLogic {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY changed)
  Q_PROPERTY(QString openedId READ openedID NOTIFY changed)
  Q_PROPERTY(QString sending READ sending NOTIFY changed)
  // {id, kind, title, subtitle, trailing, coverID, seed, playlistID}: kind is "playlist",
  // "sendAll", "track", "back", "section", "spinner" or "empty" (the text in
  // title, the icon in trailing).
  Q_PROPERTY(QAbstractItemModel* rows READ rows CONSTANT)

 public:
  explicit MusicPickerLogic(QObject* parent = nullptr);

  QString query() const { return query_; }
  void setQuery(const QString& value);
  QString openedID() const { return openedID_ ? QString::fromStdString(*openedID_) : QString(); }
  QString sending() const { return sending_ ? QString::fromStdString(*sending_) : QString(); }
  KeyedListModel* rows() { return &rows_; }

  // A click on a row by its id.
  Q_INVOKABLE void activate(const QString& rowID);
  // "Все плейлисты".
  Q_INVOKABLE void back();

 protected:
  void begin(const MusicSheet& sheet) override;

 private:
  void rebuild();
  void loadTracks();
  void send(std::string rowID, std::function<QCoro::Task<std::string>()> body);

  ThreadID threadID_;
  QString query_;
  std::optional<std::string> openedID_;
  std::optional<std::string> sending_;
  KeyedListModel rows_;
};

class MusicSendLogic : public plimo::MusicSheetLogic {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY changed)
  // {id, title, verified}
  Q_PROPERTY(QAbstractItemModel* chats READ chats CONSTANT)

 public:
  explicit MusicSendLogic(QObject* parent = nullptr);

  QString title() const { return QString::fromStdString(title_); }
  QString query() const { return query_; }
  void setQuery(const QString& value);
  KeyedListModel* chats() { return &chats_; }

  // Sends the text to that chat, confirms, and closes.
  Q_INVOKABLE void pick(const QString& threadID);

 protected:
  void begin(const MusicSheet& sheet) override;

 private:
  void rebuild();

  std::string body_;
  std::string title_;
  bool directOnly_ = false;
  QString query_;
  KeyedListModel chats_;
};

}  // namespace plimo
