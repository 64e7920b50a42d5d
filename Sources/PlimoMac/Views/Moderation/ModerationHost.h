#pragma once

// The window's one place for moderation dialogs and notices: it turns the
// state's report subject, block and leave confirmations and toast into what
// ModerationHost.qml draws, and writes "none" back when they close. Any view
// opens them by writing DirectoryState::setReportTarget, setBlockConfirm or
// setLeaveConfirm (and raises notices with NavigationState::showToast); none of them
// presents a dialog itself.
//
// ReportSheetLogic is the report form of one subject: it keeps the chosen
// reason, comment and option, sends once at a time, and keeps everything when
// the server refused the report.

#include "PlimoMac/State/AppState.h"
#include "PlimoMac/Views/Base/StateView.h"
#include "PlimoMac/Views/Moderation/ModerationRules.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

namespace plimo {

class ModerationHostLogic : public plimo::StateView {
  Q_OBJECT
  QML_NAMED_ELEMENT(ModerationHostLogic)
  // The id of the report subject; empty while there is none. A new subject
  // is a new sheet.
  Q_PROPERTY(QString reportKey READ reportKey NOTIFY changed)
  Q_PROPERTY(bool blockShown READ blockShown NOTIFY changed)
  Q_PROPERTY(QString blockTitle READ blockTitle NOTIFY changed)
  Q_PROPERTY(bool leaveShown READ leaveShown NOTIFY changed)
  Q_PROPERTY(QString leaveTitle READ leaveTitle NOTIFY changed)
  // The notice: shown while the state holds one. Its texts stay after it goes,
  // so the plate keeps its words while it slides away.
  Q_PROPERTY(bool toastShown READ toastShown NOTIFY changed)
  Q_PROPERTY(QString toastTitle READ toastTitle NOTIFY changed)
  Q_PROPERTY(QString toastSubtitle READ toastSubtitle NOTIFY changed)
  Q_PROPERTY(bool toastProblem READ toastProblem NOTIFY changed)
  Q_PROPERTY(bool toastWorking READ toastWorking NOTIFY changed)
  // The id of the invite target; empty while there is none. A new target is
  // a new sheet.
  Q_PROPERTY(QString inviteKey READ inviteKey NOTIFY changed)
  // A message waits to be forwarded (the forward sheet is made when first
  // asked for).
  Q_PROPERTY(bool forwardShown READ forwardShown NOTIFY changed)

 public:
  using StateView::StateView;

  QString reportKey() const;
  bool blockShown() const;
  QString blockTitle() const;
  bool leaveShown() const;
  QString leaveTitle() const;
  bool toastShown() const;
  QString toastTitle() const { return toastTitle_; }
  QString toastSubtitle() const { return toastSubtitle_; }
  bool toastProblem() const { return toastProblem_; }
  bool toastWorking() const { return toastWorking_; }
  QString inviteKey() const;
  bool forwardShown() const;

  // The sheet for `key` closed; a sheet of an earlier subject changes nothing.
  Q_INVOKABLE void closeReport(const QString& key);
  // The invite sheet for `key` closed.
  Q_INVOKABLE void closeInvite(const QString& key);
  // The block confirmation's three answers.
  Q_INVOKABLE void confirmBlock();
  Q_INVOKABLE void blockAndReport();
  Q_INVOKABLE void closeBlock();
  // The leave confirmation's two answers.
  Q_INVOKABLE void confirmLeave();
  Q_INVOKABLE void closeLeave();

 protected:
  void watch(AppState& state) override;
  // Keeps the texts of the state's notice, if there is one.
  void refresh() override;

 private:
  QString toastTitle_;
  QString toastSubtitle_;
  bool toastProblem_ = false;
  bool toastWorking_ = false;
};

// Takes the state's report subject when set; the sheet keeps it for life.
class ReportSheetLogic : public plimo::StateView {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString title READ title NOTIFY formChanged)
  Q_PROPERTY(QString subtitle READ subtitle NOTIFY formChanged)
  Q_PROPERTY(bool showsQuote READ showsQuote NOTIFY formChanged)
  Q_PROPERTY(QString quoteName READ quoteName NOTIFY formChanged)
  Q_PROPERTY(QString quoteText READ quoteText NOTIFY formChanged)
  // "admins", "block" or empty (no option row).
  Q_PROPERTY(QString option READ option NOTIFY formChanged)
  Q_PROPERTY(QString optionLabel READ optionLabel NOTIFY formChanged)
  Q_PROPERTY(bool optionOn READ optionOn WRITE setOptionOn NOTIFY inputChanged)
  Q_PROPERTY(QStringList reasons READ reasons CONSTANT)
  Q_PROPERTY(int reason READ reason WRITE setReason NOTIFY inputChanged)
  Q_PROPERTY(QString comment READ comment WRITE setComment NOTIFY inputChanged)
  Q_PROPERTY(bool sending READ sending NOTIFY progressChanged)
  Q_PROPERTY(bool failed READ failed NOTIFY progressChanged)

 public:
  using StateView::StateView;

  const std::optional<ReportTarget>& target() const { return target_; }

  QString title() const { return form_.title; }
  QString subtitle() const { return form_.subtitle; }
  bool showsQuote() const { return form_.showsQuote; }
  QString quoteName() const;
  QString quoteText() const;
  QString option() const;
  QString optionLabel() const;
  bool optionOn() const;
  void setOptionOn(bool on);
  QStringList reasons() const;
  int reason() const { return reason_; }
  void setReason(int index);
  QString comment() const { return comment_; }
  void setComment(const QString& text);
  bool sending() const { return sending_; }
  bool failed() const { return failed_; }

  // Sends the report; nothing while a send runs. On success `done` asks the
  // sheet to close; on failure `failed` raises the alert and the inputs stay.
  Q_INVOKABLE void send();
  // The failure alert was closed.
  Q_INVOKABLE void dismissFailure();

 signals:
  void formChanged();
  void inputChanged();
  void progressChanged();
  void done();

 protected:
  void refresh() override;

 private:
  std::optional<ReportTarget> target_;
  moderation::ReportForm form_;
  int reason_ = 0;
  QString comment_;
  bool alsoBlock_ = false;
  bool notifyAdmins_ = true;
  bool sending_ = false;
  bool failed_ = false;
};

}  // namespace plimo
