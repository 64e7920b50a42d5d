#pragma once

// What the request, report, block, leave and invite views show and send,
// decided from plain values so each rule can be checked on its own. The views
// (Moderation*.h) read the application state and hand its values here.

#include "PlimoMac/State/AppStateTypes.h"
#include "PlimoModels/ChatModels.h"
#include "PlimoModels/PlimoLink.h"
#include "PlimoTransport/ContactsAPI.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace plimo::moderation {

// ---- requests -------------------------------------------------------------------------------

// A requester's name: the display name, else "Без имени".
std::string requesterName(const RosterEntryDTO& entry);

// The requests row's second line: every requester's name in list order,
// joined by ", ".
QString requestsNamesLine(const std::vector<RosterEntryDTO>& requests);

// One card of the requests list.
struct RequestCard {
  std::string peerID;    // lower-cased; every action uses this form
  std::string threadID;  // "peer:" + peerID
  std::string name;
  std::optional<std::string> handle;
  bool verified = false;
  QString preview;  // the latest message's line, else "Хочет написать вам"
  QString time;     // the latest message's row time, empty without one

  friend bool operator==(const RequestCard&, const RequestCard&) = default;
};

// `latest` is the last loaded message of the peer's chat, if any; `verified`
// is the state's set of verified chat ids (the entry's own flag is ignored).
RequestCard requestCard(const RosterEntryDTO& entry, const std::optional<ChatMessage>& latest,
                        const std::set<std::string>& verified, Date now);

// The intro card's second line: "@handle · не в контактах", or
// "не в контактах" without a handle.
QString introLine(const std::optional<std::string>& handle);

// ---- report sheet ---------------------------------------------------------------------------

// The switch of the report sheet's option row.
enum class ReportOption { none, notifyAdmins, alsoBlock };

struct ReportForm {
  QString title;
  QString subtitle;
  bool showsQuote = false;  // the quote block and the encryption note
  ReportOption option = ReportOption::none;
};

ReportForm reportForm(const ReportTarget& target);

// What one send hands to DirectoryState::sendReport: `notifyAdmins` only counts for
// a report about a group; `block` is always the sheet's block value.
struct ReportSend {
  bool block = false;
  bool notifyAdmins = false;
  friend bool operator==(const ReportSend&, const ReportSend&) = default;
};
ReportSend reportSend(const ReportTarget& target, bool alsoBlock, bool notifyAdmins);

// ---- confirmations --------------------------------------------------------------------------

QString blockTitle(const std::string& name);
QString leaveTitle(const std::string& title);

// ---- invites --------------------------------------------------------------------------------

// "1234 участника · по заявке", "21 подписчик · 7 в сети".
QString inviteStatus(const InvitePreview& preview);
// "Анна, Борис и ещё 3 из контактов"; none without mutual contacts.
std::optional<QString> mutualLine(const InvitePreview& preview);

// The state of one invite as the sheet and the card show it.
enum class InviteShown { loading, dead, offline, ready };
InviteShown inviteShown(const std::optional<InviteLoad>& load);
const InvitePreview* readyPreview(const std::optional<InviteLoad>& load);

// The invite sheet's primary button.
struct InviteButton {
  QString title;
  QString icon;  // "spinner", "lock" or empty
  QString tone;  // "primary" or "neutral"
  bool enabled = true;
};
InviteButton inviteButton(const InvitePreview& preview, bool busy);

// "Приглашение в группу" / "Приглашение в канал" after the link's kind.
QString inviteKindTitle(bool groupLink);
// The description shown, trimmed of blanks and line breaks; none when empty.
std::optional<QString> inviteDescription(const InvitePreview& preview);

// The in-chat invite card.
struct InviteCard {
  QString title;
  QString subtitle;
  QString buttonTitle;
  bool filled = false;
};
InviteCard inviteCard(const std::optional<InviteLoad>& load, bool groupLink);

// What a click on the card does.
enum class InviteTap { openSheet, retry, nothing, openChat };
InviteTap inviteTap(const std::optional<InviteLoad>& load);

}  // namespace plimo::moderation
