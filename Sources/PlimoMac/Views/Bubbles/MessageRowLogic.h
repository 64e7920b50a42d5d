#pragma once

// The view logic of a message row and its bubbles, for MessageRow.qml and the
// views inside it. Decisions about a single message arrive as roles of the
// message list (MessageListModel); BubbleStyle (one stateless object per QML
// engine) adds what depends on the appearance: the colours of the user's own
// and others' bubbles, the sender's name colour, the dimmed look of a failed
// message and the cap a message list gives its bubbles. MessageRowLogic, one
// per row, acts on the application state: the retry of a failed text, the
// reaction toggle, the toolbar's reply and the message menu, whose entries
// keep the message they were built for until the next menu is built.

#include "PlimoMac/State/AppState.h"
#include "PlimoMac/Views/Base/StateView.h"
#include "PlimoMac/Views/Bubbles/MessageMenu.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace plimo {

namespace bubbles {

// Sends a failed text message again as a new message: the failed one is
// removed and its text (or poll) goes out without a reply target or quote.
// Nothing happens unless the message is loaded and still a failed own text,
// and a session is there to send it (without one the text would be lost).
void retry(AppState& state, const MessageID& id, const ThreadID& thread);

}  // namespace bubbles

class BubbleStyle : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
 public:
  using QObject::QObject;

  // QML passes Theme.dark so bindings follow the appearance.
  Q_INVOKABLE QColor fillColor(bool mine, bool dark) const;
  // Clear for the user's own bubbles: only others' carry a border.
  Q_INVOKABLE QColor borderColor(bool mine, bool dark) const;
  Q_INVOKABLE QColor textColor(bool mine, bool dark) const;
  // The time line: white over a picture, else the own or the others' tone.
  Q_INVOKABLE QColor metaColor(bool mine, bool onMedia, bool dark) const;
  Q_INVOKABLE QColor senderColor(int paletteIndex, bool dark) const;
  // 0.75 for "failed", 1 otherwise.
  Q_INVOKABLE double frameOpacity(const QString& deliveryState) const;
  // The cap a message list of this width gives its bubbles.
  Q_INVOKABLE double bubbleMaxWidth(double listWidth) const;
  // A reaction chip's {fill, border, count} colours; `style` is "below",
  // "inBubble", "inMineBubble" or "overMedia".
  Q_INVOKABLE QVariantMap chipColors(const QString& style, bool mine, bool dark) const;
  // The style of pills inside a bubble or over a picture.
  Q_INVOKABLE QString pillStyle(bool overMedia, bool isMine) const;
  // The six quick reactions in order.
  Q_INVOKABLE QStringList quickReactions() const;
  // A message text opened in full, in pieces (shown::pieces with
  // shown::kPiece) that a list lays out only as they come into sight.
  Q_INVOKABLE QStringList wholeText(const QString& text) const;
  // Whether a bubble shows only the start of the text (BodyShape::cut): a
  // caption, for which the list has no role of its own.
  Q_INVOKABLE bool shownInPart(const QString& text) const;
};

class MessageRowLogic : public plimo::StateView {
  Q_OBJECT
  QML_ELEMENT

 public:
  using StateView::StateView;

  Q_INVOKABLE void retry(const QString& messageId, const QString& threadId);
  // The reaction toggle; `albumIds` are the ids of an album row's pictures.
  Q_INVOKABLE void react(const QString& messageId, const QString& threadId, const QString& emoji,
                         const QStringList& albumIds = {});
  // The toolbar's reply: always the row's message, never an album picture.
  Q_INVOKABLE void reply(const QString& messageId, const QString& threadId);

  // Builds the message menu of the row's message (or of `focusId`, the album
  // picture under the pointer) and returns its lines: {kind: "reactions" |
  // "separator" | "item", and for an item title, icon, shortcut,
  // destructive, entry}. `form` is "context" or "pullDown".
  Q_INVOKABLE QVariantList buildMenu(const QString& messageId, const QString& threadId, const QString& focusId,
                                     bool isGroup, const QString& form);
  // Runs entry `entry` of the last menu built.
  Q_INVOKABLE void trigger(int entry);

 private:
  std::optional<ChatMessage> find(const QString& messageId, const QString& threadId) const;

  struct BuiltEntry {
    bubbles::MenuAction action;
    ChatMessage rowMessage;
    ChatMessage target;
    std::optional<ChatThread> openChat;
    bool isGroup = false;
  };

  std::vector<BuiltEntry> built_;
};

}  // namespace plimo
