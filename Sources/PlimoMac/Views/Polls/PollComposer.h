#pragma once

// The view logic of the poll composer: the sheet in which the user writes a
// new poll or quiz for a group chat or a channel. It is shown while the poll
// store holds a composer target; each new target starts a fresh form. Create
// checks the form, creates the poll on the server, caches it and hands it
// to the target, which sends or publishes it.
//
// A create that finishes after its sheet was closed still hands the poll to
// its target (the user's cancel does not cancel), but closes only its own
// sheet: a newer sheet opened meanwhile stays.
//
// PollComposerSheet.qml lays it out.

#include "PlimoMac/Services/Polls/PollStore.h"
#include "PlimoMac/Shell/KeyedListModel.h"
#include "PlimoMac/Views/Base/StateView.h"
#include "PlimoTransport/PollsAPI.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plimo {

class APIClient;
class Clock;

// What the user has typed and chosen in the composer.
struct PollForm {
  struct Draft {
    QUuid id = QUuid::createUuid();
    std::string text;
  };

  std::string question;
  std::vector<Draft> options{Draft{}, Draft{}};
  std::optional<QUuid> correct;
  bool anonymous = true;
  bool multiple = false;
  bool quiz = false;
  int close = 0;  // index into the closing choices
  std::string explanation;

  static constexpr std::size_t kQuestionLimit = 300;
  static constexpr std::size_t kOptionLimit = 100;
  static constexpr std::size_t kMinOptions = 2;
  static constexpr std::size_t kMaxOptions = 10;

  // The closing choices: label, and seconds from creation (none: never).
  struct CloseChoice {
    const char* label;
    std::optional<std::int64_t> seconds;
  };
  static const std::vector<CloseChoice>& closeChoices();

  // The first `limit` characters (grapheme clusters) of `text`.
  static std::string limited(const std::string& text, std::size_t limit);

  // The body of the poll, or the message that says what is missing. `now`
  // is the moment Create is pressed.
  struct Checked {
    std::optional<PollCreateBody> body;
    QString error;
  };
  Checked check(const std::string& kind, const std::string& contextID, const QDateTime& now) const;

  // A sample quiz for the demonstration scene.
  static PollForm sample();
};

class PollComposerLogic : public plimo::StateView {
  Q_OBJECT
  QML_NAMED_ELEMENT(PollComposerLogic)
  // The store holds a target: the sheet is up.
  Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)
  Q_PROPERTY(QString subtitle READ subtitle NOTIFY shownChanged)

  Q_PROPERTY(QString question READ question WRITE setQuestion NOTIFY formChanged)
  // Rows {id, value (the text), placeholder, correct}, one per draft. A row keeps its
  // item while its draft lives, so a field being typed in keeps the keys.
  Q_PROPERTY(plimo::KeyedListModel* options READ options CONSTANT)
  Q_PROPERTY(bool anonymous READ anonymous WRITE setAnonymous NOTIFY formChanged)
  Q_PROPERTY(bool multiple READ multiple WRITE setMultiple NOTIFY formChanged)
  Q_PROPERTY(bool quiz READ quiz WRITE setQuiz NOTIFY formChanged)
  Q_PROPERTY(int closeIndex READ closeIndex WRITE setCloseIndex NOTIFY formChanged)
  Q_PROPERTY(QStringList closeLabels READ closeLabels CONSTANT)
  Q_PROPERTY(QString explanation READ explanation WRITE setExplanation NOTIFY formChanged)
  Q_PROPERTY(bool canAdd READ canAdd NOTIFY formChanged)
  Q_PROPERTY(bool canRemove READ canRemove NOTIFY formChanged)
  // The option list's height: up to seven rows, then it scrolls.
  Q_PROPERTY(double listHeight READ listHeight NOTIFY formChanged)

  Q_PROPERTY(bool busy READ busy NOTIFY statusChanged)
  Q_PROPERTY(QString error READ error NOTIFY statusChanged)

 public:
  static constexpr double kRowPitch = 35;  // a 34-point row and the 1-point gap
  static constexpr int kRowsShown = 7;

  // `store` and `clock` default to the shared store and the app clock.
  explicit PollComposerLogic(QObject* parent = nullptr, PollStore* store = nullptr, Clock* clock = nullptr);

  // The server client to use instead of the state's (tests).
  void setClient(std::shared_ptr<APIClient> client) { client_ = std::move(client); }

  bool shown() const { return target_.has_value(); }
  QString subtitle() const;

  const PollForm& form() const { return form_; }
  QString question() const { return QString::fromStdString(form_.question); }
  void setQuestion(const QString& text);
  KeyedListModel* options() { return &options_; }
  bool anonymous() const { return form_.anonymous; }
  void setAnonymous(bool on);
  bool multiple() const { return form_.multiple; }
  void setMultiple(bool on);
  bool quiz() const { return form_.quiz; }
  void setQuiz(bool on);
  int closeIndex() const { return form_.close; }
  void setCloseIndex(int index);
  QStringList closeLabels() const;
  QString explanation() const { return QString::fromStdString(form_.explanation); }
  void setExplanation(const QString& text);
  bool canAdd() const { return form_.options.size() < PollForm::kMaxOptions; }
  bool canRemove() const { return form_.options.size() > PollForm::kMinOptions; }
  double listHeight() const;
  bool busy() const { return busy_; }
  QString error() const { return error_; }

  Q_INVOKABLE void setOptionText(const QString& id, const QString& text);
  Q_INVOKABLE void addOption();
  Q_INVOKABLE void removeOption(const QString& id);
  Q_INVOKABLE void markCorrect(const QString& id);
  Q_INVOKABLE void create();
  // Closes this sheet (Cancel, Escape, or any other close of the popup).
  Q_INVOKABLE void dismiss();

 signals:
  void shownChanged();
  void formChanged();
  void statusChanged();

 protected:
  // The demonstration's sample fills a sheet that was asked for before the
  // state arrived.
  void refresh() override;

 private:
  void targetChanged();
  // The form changed: the option rows follow it, then the properties.
  void formEdited();
  void setStatus(bool busy, QString error);
  static void closeSheet(PollStore& store, const Uuid& target);

  std::shared_ptr<APIClient> api() const;

  std::shared_ptr<APIClient> client_;
  PollStore* store_;
  Clock* clock_;
  std::optional<PollComposerTarget> target_;
  PollForm form_;
  KeyedListModel options_;
  bool busy_ = false;
  QString error_;
};

}  // namespace plimo
