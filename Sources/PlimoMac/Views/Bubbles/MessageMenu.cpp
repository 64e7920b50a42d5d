/*
 * Decides which entries a message's menu offers, arranges them in lines and carries out the chosen
 * one. menuSections fills three fixed sections, and menuLayout turns them into lines that refer
 * back to entries by index. perform then applies an action to the application state, using the
 * messages and chat its caller hands in. Ownership and server confirmation are judged on the row's
 * message, while body, media and poll are read from the target, which may be an album picture.
 */
#include "PlimoMac/Views/Bubbles/MessageMenu.h"

#include "PlimoMac/Services/Bubbles/BodyShape.h"
#include "PlimoMac/Services/Bubbles/MessageContent.h"
#include "PlimoMac/Services/Bubbles/MessageTexts.h"
#include "PlimoMac/State/AppState.h"
#include "PlimoModels/UnicodeText.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace plimo::bubbles {

namespace {

// A kind that falls to the default has no title, and menuSections then leaves the save entry out.
std::optional<std::string> saveTitle(MessageKind kind) {
  switch (kind) {
    case MessageKind::voice: return "Сохранить аудио…";
    case MessageKind::image: return "Сохранить фото…";
    case MessageKind::file:
    case MessageKind::audioTrack: return "Сохранить файл…";
    case MessageKind::videoCircle: return "Сохранить видео…";
    default: return std::nullopt;
  }
}

bool isStickerText(const std::string& body) {
  const auto shape = BodyShape::of(body);
  return shape && shape->sticker().has_value();
}

}  // namespace

// Returns a reference into the subject, not a copy, so the subject must outlive the result.
const ChatMessage& menuTarget(const MenuSubject& subject) {
  return subject.focus ? *subject.focus : subject.message;
}

MenuSections menuSections(const MenuSubject& subject) {
  const ChatMessage& message = subject.message;
  const ChatMessage& target = menuTarget(subject);
  // The server-confirmed test is made on the row's message, not the focus.
  const bool local = isLocal(message.id);
  MenuSections sections;

  auto& actions = sections[0];
  if (!local) actions.push_back({"Ответить", "arrowshape.turn.up.left", "r", false, MenuAction::reply});
  if (target.kind == MessageKind::text && !target.body.empty())
    actions.push_back({"Копировать", "doc.on.doc", "c", false, MenuAction::copy});
  // Shares the key "c" with the text copy above; the two never appear together, because a target
  // has a single kind.
  if (target.kind == MessageKind::image && target.media && !local)
    actions.push_back({"Копировать изображение", "photo.on.rectangle", "c", false, MenuAction::copyImage});
  // Polls and stickers are ruled out here because both can otherwise pass as the user's own text
  // messages.
  if (target.kind == MessageKind::text && message.isMine && !target.poll && target.clientMessageID && !local &&
      !isStickerText(target.body))
    actions.push_back({"Изменить", "pencil", "", false, MenuAction::edit});
  if (!local) actions.push_back({"Переслать…", "arrowshape.turn.up.right", "", false, MenuAction::forward});
  // The title follows the kind of the row's message, while the media test looks at the target.
  if (const auto title = saveTitle(message.kind); title && target.media)
    actions.push_back({*title, "arrow.down.to.line", "", false, MenuAction::save});

  // hasSelectedThread mirrors perform, which drops a report when there is no open chat to file it
  // under.
  if (!message.isMine && !local && subject.hasSelectedThread)
    sections[1].push_back({"Пожаловаться…", "flag", "", false, MenuAction::report});

  if (message.isMine && !local)
    sections[2].push_back({"Удалить у всех", "trash", "", true, MenuAction::deleteForEveryone});
  // Added without a condition, so the last section is never empty and even an unconfirmed message
  // has one entry.
  sections[2].push_back({"Удалить у себя", "trash", "", true, MenuAction::deleteForMe});
  return sections;
}

std::vector<MenuLine> menuLayout(const MenuSections& sections, MenuForm form, bool reactionRow) {
  using Kind = MenuLine::Kind;
  std::vector<MenuLine> lines;
  if (form == MenuForm::context && reactionRow) {
    lines.push_back({Kind::reactions});
    lines.push_back({Kind::separator});
  }
  for (int s = 0; s < static_cast<int>(sections.size()); ++s) {
    if (sections[s].empty()) continue;
    // With sections of 3, 0 and 2 entries, both forms give three items, a separator and two items:
    // the empty section is skipped before it can add a separator. With 0, 0 and 1 and no reaction
    // row, the context form gives just the item, while the pull-down form gives a separator and
    // the item.
    if (s > 0) {
      const bool needed = form == MenuForm::pullDown || (!lines.empty() && lines.back().kind != Kind::separator);
      if (needed) lines.push_back({Kind::separator});
    }
    // A line holds only indices, so it has to be read against the same sections it was laid out
    // from.
    for (int e = 0; e < static_cast<int>(sections[s].size()); ++e) lines.push_back({Kind::item, s, e});
  }
  return lines;
}

void perform(AppState& state, MenuAction action, const ChatMessage& rowMessage, const ChatMessage& target,
             const std::optional<ChatThread>& openChat, bool isGroup) {
  switch (action) {
    case MenuAction::reply:
      // Reply clears the edit target and edit clears the reply target, so the two are not left set
      // together.
      state.navigation()->setEditTarget(std::nullopt);
      state.navigation()->setReplyTarget(target);
      return;
    case MenuAction::copy: {
      // Plain text only: the stored body as it stands.
      auto* data = new QMimeData;
      data->setText(QString::fromStdString(target.body));
      QGuiApplication::clipboard()->clear();
      // The clipboard takes ownership of the data, so it must not be deleted here.
      QGuiApplication::clipboard()->setMimeData(data);
      return;
    }
    case MenuAction::copyImage:
      state.mediaCopies()->copyImage(target);
      return;
    case MenuAction::edit:
      state.navigation()->setReplyTarget(std::nullopt);
      state.navigation()->setEditTarget(target);
      return;
    case MenuAction::forward: state.sending()->setForwardTarget(target); return;
    case MenuAction::save:
      if (target.media) state.mediaCopies()->saveMedia(target);
      return;
    case MenuAction::report: {
      if (!openChat) return;
      // The one way a message report is made, in a group named by its sender.
      std::optional<std::string> senderName;
      // The name is looked up from the row's message, though the report is about the target.
      // Outside a group it stays unset; in a group a sender with no known name gets
      // kUnknownMember.
      if (isGroup) senderName = state.names()->displayName(rowMessage.senderID).value_or(std::string(kUnknownMember));
      state.directory()->setReportTarget(ReportTarget::ofMessage(target, *openChat, senderName));
      return;
    }
    case MenuAction::deleteForEveryone: state.sending()->deleteForEveryone(target); return;
    case MenuAction::deleteForMe: state.messageState()->removeMessage(target.id, target.threadID); return;
  }
}

}  // namespace plimo::bubbles
