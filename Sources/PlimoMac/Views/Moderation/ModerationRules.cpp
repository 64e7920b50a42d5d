/*
 * Turns plain request, report and invite values into the words, flags and choices the views draw,
 * without touching the application state. Invites go through one classification: inviteShown sorts
 * a load into loading, dead, offline or ready, and the card's look and its click both branch on
 * that result, so the two stay in step. The ready branch reads the preview through readyPreview
 * and takes its words from inviteStatus and inviteButton. An absent optional is ordinary input
 * here, such as a load that has not arrived.
 */
#include "PlimoMac/Views/Moderation/ModerationRules.h"

#include "PlimoMac/Shell/Format.h"
#include "PlimoMac/State/AppState.h"
#include "PlimoMac/State/MessageTexts.h"
#include "PlimoModels/UnicodeText.h"

#include <algorithm>

namespace plimo::moderation {

namespace {

QString qtext(const std::string& text) { return QString::fromStdString(text); }

const QString kMiddleDot = QStringLiteral(" \u00B7 ");

}  // namespace

// ---- requests -------------------------------------------------------------------------------

std::string requesterName(const RosterEntryDTO& entry) { return entry.display_name.value_or("Без имени"); }

QString requestsNamesLine(const std::vector<RosterEntryDTO>& requests) {
  QStringList names;
  for (const RosterEntryDTO& entry : requests) names << qtext(requesterName(entry));
  return names.join(QStringLiteral(", "));
}

// The peer id is lower-cased first and the thread id built from it, so "AB12" gives "ab12" and
// "peer:ab12". The verified set is searched with the prefixed form, so a bare peer id in it would
// not match.
RequestCard requestCard(const RosterEntryDTO& entry, const std::optional<ChatMessage>& latest,
                        const std::set<std::string>& verified, Date now) {
  RequestCard card;
  card.peerID = lowercased(entry.peer_user_id);
  card.threadID = "peer:" + card.peerID;
  card.name = requesterName(entry);
  card.handle = entry.handle;
  card.verified = verified.count(card.threadID) != 0;
  card.preview = latest ? qtext(texts::preview(*latest)) : QStringLiteral("Хочет написать вам");
  if (latest) card.time = Format::rowTime(latest->sentAt, now);
  return card;
}

// Joining a list of parts keeps the dot out when there is no handle, since a single part gets no
// separator.
QString introLine(const std::optional<std::string>& handle) {
  QStringList parts;
  if (handle) parts << QStringLiteral("@") + qtext(*handle);
  parts << QStringLiteral("не в контактах");
  return parts.join(kMiddleDot);
}

// ---- report sheet ---------------------------------------------------------------------------

ReportForm reportForm(const ReportTarget& target) {
  ReportForm form;
  // A message in the target outranks the ids; without one, an empty userID is what marks a report
  // about a whole group.
  if (target.message) form.title = QStringLiteral("Пожаловаться на сообщение");
  else if (target.userID.empty()) form.title = QStringLiteral("Пожаловаться на группу");
  else form.title = QStringLiteral("Пожаловаться на пользователя");
  form.subtitle = qtext(target.groupName.value_or(target.name)) + QStringLiteral(" · жалобу рассмотрят модераторы Plimo");
  form.showsQuote = target.message.has_value();
  // groupID is tested before userID, so a report about a person inside a group offers to tell the
  // admins, not to block. With neither id the option stays none.
  if (target.groupID) form.option = ReportOption::notifyAdmins;
  else if (!target.userID.empty()) form.option = ReportOption::alsoBlock;
  return form;
}

// ReportSheetLogic starts its admin switch at true, even for a person outside a group. The groupID
// test turns that into false before it is sent.
ReportSend reportSend(const ReportTarget& target, bool alsoBlock, bool notifyAdmins) {
  return ReportSend{.block = alsoBlock, .notifyAdmins = target.groupID.has_value() && notifyAdmins};
}

// ---- confirmations --------------------------------------------------------------------------

QString blockTitle(const std::string& name) { return QStringLiteral("Заблокировать ") + qtext(name) + QStringLiteral("?"); }

QString leaveTitle(const std::string& title) {
  return QStringLiteral("Покинуть «") + qtext(title) + QStringLiteral("»?");
}

// ---- invites --------------------------------------------------------------------------------

QString inviteStatus(const InvitePreview& preview) {
  // A negative member count is shown as 0.
  const std::int64_t n = std::max<std::int64_t>(preview.members, 0);
  QString status = QString::number(n) + QLatin1Char(' ');
  // Russian needs three forms after a number: 21 takes "участник", 1234 takes "участника" and 11
  // takes "участников".
  status += preview.isGroup ? Format::plural(n, QStringLiteral("участник"), QStringLiteral("участника"),
                                             QStringLiteral("участников"))
                            : Format::plural(n, QStringLiteral("подписчик"), QStringLiteral("подписчика"),
                                             QStringLiteral("подписчиков"));
  // At most one addition follows the count. The approval note hides the online number from people
  // who would still have to apply, while members see who is online.
  if (preview.requiresApproval && !preview.alreadyMember) status += kMiddleDot + QStringLiteral("по заявке");
  else if (preview.online > 0) status += kMiddleDot + QString::number(preview.online) + QStringLiteral(" в сети");
  return status;
}

std::optional<QString> mutualLine(const InvitePreview& preview) {
  if (preview.mutual.empty()) return std::nullopt;
  const std::size_t taken = std::min<std::size_t>(2, preview.mutual.size());
  QStringList names;
  for (std::size_t i = 0; i < taken; ++i) {
    const QString name = qtext(preview.mutual[i].name);
    const QStringList words = name.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // "Анна Петрова" is shortened to "Анна". A name made of blanks has no words, so it is kept
    // whole rather than calling first() on an empty list.
    const QString first = words.isEmpty() ? name : words.first();
    if (!first.isEmpty()) names << first;
  }
  QString line = names.join(QStringLiteral(", "));
  // The larger of the two counts is used, so the rest is never negative. With 2 people listed and
  // mutualCount 5, known is 5, taken is 2 and the line says "и ещё 3"; with 3 listed and
  // mutualCount 0 it says "и ещё 1".
  const std::int64_t known = std::max<std::int64_t>(preview.mutualCount, static_cast<std::int64_t>(preview.mutual.size()));
  const std::int64_t rest = known - static_cast<std::int64_t>(taken);
  if (rest > 0) line += QStringLiteral(" и ещё ") + QString::number(rest);
  return line + QStringLiteral(" из контактов");
}

// Whatever is neither Dead nor Offline counts as ready, and inviteCard and inviteTap then
// dereference readyPreview unchecked. A further alternative in InviteLoad::state would need its
// own case here.
InviteShown inviteShown(const std::optional<InviteLoad>& load) {
  if (!load) return InviteShown::loading;
  if (std::holds_alternative<InviteLoad::Dead>(load->state)) return InviteShown::dead;
  if (std::holds_alternative<InviteLoad::Offline>(load->state)) return InviteShown::offline;
  return InviteShown::ready;
}

// The pointer leads into `load` itself, so it must not be kept after that value is changed or
// destroyed.
const InvitePreview* readyPreview(const std::optional<InviteLoad>& load) {
  return load ? std::get_if<InvitePreview>(&load->state) : nullptr;
}

InviteButton inviteButton(const InvitePreview& preview, bool busy) {
  InviteButton button;
  // Order decides the title: membership wins over a pending request, and a pending request over
  // the need for approval.
  if (preview.alreadyMember) button.title = preview.isGroup ? QStringLiteral("Открыть группу") : QStringLiteral("Открыть канал");
  else if (preview.requestPending) button.title = QStringLiteral("Заявка отправлена");
  else if (preview.requiresApproval) button.title = QStringLiteral("Подать заявку");
  else button.title = preview.isGroup ? QStringLiteral("Вступить в группу") : QStringLiteral("Подписаться");
  // The spinner replaces the lock while busy; the lock marks an application that can still be
  // made.
  if (busy) button.icon = QStringLiteral("spinner");
  else if (preview.requiresApproval && !preview.alreadyMember && !preview.requestPending) button.icon = QStringLiteral("lock");
  button.tone = preview.requestPending ? QStringLiteral("neutral") : QStringLiteral("primary");
  button.enabled = !preview.requestPending && !busy;
  return button;
}

QString inviteKindTitle(bool groupLink) {
  return groupLink ? QStringLiteral("Приглашение в группу") : QStringLiteral("Приглашение в канал");
}

std::optional<QString> inviteDescription(const InvitePreview& preview) {
  if (!preview.description) return std::nullopt;
  const QString text = qtext(*preview.description).trimmed();
  if (text.isEmpty()) return std::nullopt;
  return text;
}

// The link's kind supplies the wording until a preview is loaded; after that the preview's own
// isGroup decides it.
InviteCard inviteCard(const std::optional<InviteLoad>& load, bool groupLink) {
  InviteCard card;
  card.title = inviteKindTitle(groupLink);
  switch (inviteShown(load)) {
    case InviteShown::loading:
      card.subtitle = groupLink ? QStringLiteral("Загружаем группу…") : QStringLiteral("Загружаем канал…");
      card.buttonTitle = groupLink ? QStringLiteral("Вступить в группу") : QStringLiteral("Подписаться");
      card.filled = true;
      break;
    case InviteShown::dead:
      card.subtitle = QStringLiteral("Приглашение истекло");
      card.buttonTitle = QStringLiteral("Ссылка больше не действует");
      break;
    case InviteShown::offline:
      card.subtitle = QStringLiteral("Нет соединения");
      card.buttonTitle = QStringLiteral("Повторить");
      break;
    case InviteShown::ready: {
      const InvitePreview& p = *readyPreview(load);
      // A preview without a name leaves the title taken from the link's kind.
      if (!p.name.empty()) card.title = qtext(p.name);
      if (p.alreadyMember) card.subtitle = p.isGroup ? QStringLiteral("Вы уже в группе") : QStringLiteral("Вы подписаны");
      else card.subtitle = inviteStatus(p);
      // Busy is passed as false because the card takes just the title, which does not depend on
      // it.
      card.buttonTitle = inviteButton(p, false).title;
      card.filled = !p.alreadyMember && !p.requestPending;
      break;
    }
  }
  return card;
}

InviteTap inviteTap(const std::optional<InviteLoad>& load) {
  switch (inviteShown(load)) {
    case InviteShown::loading: return InviteTap::openSheet;
    case InviteShown::offline: return InviteTap::retry;
    case InviteShown::dead: return InviteTap::nothing;
    // Members skip the sheet and go straight to the chat.
    case InviteShown::ready: return readyPreview(load)->alreadyMember ? InviteTap::openChat : InviteTap::openSheet;
  }
  return InviteTap::nothing;
}

}  // namespace plimo::moderation
