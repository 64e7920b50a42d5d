#pragma once

// The invite views: the preview sheet of a group or channel invite link
// (InviteSheetLogic) and the card that stands for a message carrying such a
// link (InviteCardLogic). Both read the state's one preview cache, so they
// always agree; resolving starts when a view is shown, joining only on the
// user's click.

#include "PlimoMac/State/AppState.h"
#include "PlimoMac/Views/Base/StateView.h"
#include "PlimoMac/Views/Moderation/ModerationRules.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

namespace plimo {

// What both invite views share: the link, its entry in the cache, and the
// loads they start.
class InviteLinkView : public plimo::StateView {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(bool groupLink READ groupLink NOTIFY changed)
  // "loading", "dead", "offline" or "ready".
  Q_PROPERTY(QString shown READ shown NOTIFY changed)
  Q_PROPERTY(QString kindTitle READ kindTitle NOTIFY changed)
  Q_PROPERTY(QString loadingText READ loadingText NOTIFY changed)
  // Of a ready preview (empty otherwise).
  Q_PROPERTY(QString name READ name NOTIFY changed)
  Q_PROPERTY(QString avatarKey READ avatarKey NOTIFY changed)
  Q_PROPERTY(bool verified READ verified NOTIFY changed)
  Q_PROPERTY(QString status READ status NOTIFY changed)
  Q_PROPERTY(QString description READ description NOTIFY changed)

 public:
  explicit InviteLinkView(QObject* parent = nullptr);

  const std::optional<PlimoLink>& link() const { return link_; }
  std::optional<InviteLoad> load() const;

  bool groupLink() const { return link_ && link_->groupInvite(); }
  QString shown() const;
  QString kindTitle() const { return moderation::inviteKindTitle(groupLink()); }
  QString loadingText() const;
  QString name() const;
  QString avatarKey() const;
  bool verified() const;
  QString status() const;
  QString description() const;

  // The view came on screen: resolve the link unless the cache knows it.
  Q_INVOKABLE void appear();
  // Forget what the cache knows and resolve again.
  Q_INVOKABLE void retry();

 protected:
  void watch(AppState& state) override;
  void setLink(std::optional<PlimoLink> link);
  const InvitePreview* preview() const;

 private:
  void startLoad(bool force);

  std::optional<PlimoLink> link_;
};

class InviteSheetLogic : public plimo::InviteLinkView {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString mutualLine READ mutualLine NOTIFY changed)
  // The first three mutual contacts: {name, key} each.
  Q_PROPERTY(QVariantList faces READ faces NOTIFY changed)
  Q_PROPERTY(QString primaryTitle READ primaryTitle NOTIFY changed)
  Q_PROPERTY(QString primaryIcon READ primaryIcon NOTIFY changed)
  Q_PROPERTY(QString primaryTone READ primaryTone NOTIFY changed)
  Q_PROPERTY(bool primaryEnabled READ primaryEnabled NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)

 public:
  using InviteLinkView::InviteLinkView;

  QString title() const;
  QString mutualLine() const;
  QVariantList faces() const;
  QString primaryTitle() const;
  QString primaryIcon() const;
  QString primaryTone() const;
  bool primaryEnabled() const;
  bool busy() const { return busy_; }

  // The user's click on the primary button (or Return): join, apply or open.
  // Nothing while one runs or while the button is off. `dismiss` closes the
  // sheet once the state has done it.
  Q_INVOKABLE void accept();

 signals:
  void dismiss();

 protected:
  // Takes the state's invite target when set; the sheet keeps its link.
  void refresh() override;

 private:
  bool busy_ = false;
};

class InviteCardLogic : public plimo::InviteLinkView {
  Q_OBJECT
  QML_ELEMENT
  // The text of the message; its first invite link is the card's.
  Q_PROPERTY(QString body READ body WRITE setBody NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
  Q_PROPERTY(QString buttonTitle READ buttonTitle NOTIFY changed)
  Q_PROPERTY(bool filled READ filled NOTIFY changed)

 public:
  using InviteLinkView::InviteLinkView;

  QString body() const { return body_; }
  void setBody(const QString& body);

  QString title() const { return card().title; }
  QString subtitle() const { return card().subtitle; }
  QString buttonTitle() const { return card().buttonTitle; }
  bool filled() const { return card().filled; }

  // A click anywhere on the card.
  Q_INVOKABLE void tap();

 private:
  moderation::InviteCard card() const { return moderation::inviteCard(load(), groupLink()); }

  QString body_;
};

}  // namespace plimo
