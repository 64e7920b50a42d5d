/*
 * Builds the Russian labels of a chat inspector and picks the messages for its picture, file and
 * audio lists. Nothing is stored between calls; besides its arguments, mediaMonths also reads the
 * app time zone. Subtitles and the status line gather their parts in a list and join them last, so
 * an absent part leaves no stray separator. The three list functions walk the messages from the
 * back, so their newest-first order relies on the caller passing them oldest first.
 */
#include "PlimoMac/Views/Inspector/InspectorRules.h"

#include "PlimoMac/Platform/AppClock.h"
#include "PlimoMac/Services/Bubbles/MediaRules.h"
#include "PlimoMac/Shell/Format.h"
#include "PlimoMac/State/AppState.h"
#include "PlimoModels/MusicLink.h"
#include "PlimoModels/ShownText.h"
#include "PlimoModels/UnicodeText.h"
#include "PlimoTransport/ContactsAPI.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace plimo::inspector {

namespace {

const QString kInspectorDot = QStringLiteral(" · ");

QString joinedWithDots(const QStringList& parts) { return parts.join(kInspectorDot); }

}  // namespace

std::vector<InspectorMode> tabModes() {
  return {InspectorMode::info, InspectorMode::media, InspectorMode::files, InspectorMode::music,
          InspectorMode::participants};
}

// ---- participants ----

std::optional<QString> roleLabel(const std::string& role) {
  if (role == "owner") return QStringLiteral("владелец");
  if (role == "admin") return QStringLiteral("админ");
  // An unknown role gives no value rather than an empty string, so memberSubtitle adds no part for
  // it.
  return std::nullopt;
}

bool memberOnline(std::optional<bool> presence, std::optional<bool> serverOnline) {
  if (presence) return *presence;
  // Reached only without a presence event; if the server sent no flag either, the member counts as
  // offline.
  return serverOnline.value_or(false);
}

bool isOwnMember(const std::optional<std::string>& selfUserID, const std::string& memberID) {
  // Ids match regardless of letter case. The check for an own id must come first, as the optional
  // is dereferenced right after it.
  return selfUserID && lowercased(*selfUserID) == lowercased(memberID);
}

// Your own row leaves out the last-seen text: an owner sees "вы · владелец" on it. Another member
// with an unlabelled role gets the last-seen text alone.
QString memberSubtitle(bool isMe, const std::string& role, bool online, std::optional<Date> lastSeen) {
  QStringList parts;
  if (isMe) parts << QStringLiteral("вы");
  if (const auto label = roleLabel(role)) parts << *label;
  if (!isMe) parts << QString::fromStdString(ChatsState::lastSeenText(online, lastSeen));
  return joinedWithDots(parts);
}

QString memberName(const GroupMemberDTO& member) {
  return member.display_name ? QString::fromStdString(*member.display_name) : QStringLiteral("Участник");
}

QString membersCaption(std::int64_t count) {
  return QString::number(count) + QLatin1Char(' ') +
         Format::plural(count, QStringLiteral("участник"), QStringLiteral("участника"), QStringLiteral("участников"));
}

// ---- chat info ----

QString statusLine(const StatusInputs& in) {
  QStringList parts;
  if (in.handle) parts << QStringLiteral("@") + QString::fromStdString(*in.handle);
  // The first case that holds wins, so typing hides both a block and the group's details. The
  // handle stays in front in every case.
  if (in.typing) {
    parts << QStringLiteral("печатает…");
  } else if (in.blocked) {
    parts << QStringLiteral("заблокирован");
  } else if (in.isGroup) {
    // The group's kind and size use the same separator as the outer join and read as one line:
    // handle "club", public, "3 участника" gives "@club · публичная группа · 3 участника".
    QStringList group{in.isPublicGroup ? QStringLiteral("публичная группа") : QStringLiteral("частная группа")};
    if (in.memberCountText) group << QString::fromStdString(*in.memberCountText);
    parts << joinedWithDots(group);
  } else {
    parts << QString::fromStdString(ChatsState::lastSeenText(in.online, in.lastSeen));
  }
  return joinedWithDots(parts);
}

// ---- join requests ----

QString joinBannerText(std::int64_t count) {
  return QString::number(count) + QLatin1Char(' ') +
         Format::plural(count, QStringLiteral("заявка"), QStringLiteral("заявки"), QStringLiteral("заявок")) +
         QStringLiteral(" на вступление");
}

QString joinRequestName(const JoinRequestDTO& request) {
  // Presence decides, not content: an empty display name is returned as it is and does not fall
  // through to the handle.
  if (request.display_name) return QString::fromStdString(*request.display_name);
  if (request.handle) return QStringLiteral("@") + QString::fromStdString(*request.handle);
  return QStringLiteral("Без имени");
}

// ---- reports ----

QString reasonTitle(const std::string& wire) {
  // The renaming works on a copy, so the fallback below can still return the received text
  // unchanged.
  std::string name = wire;
  if (name == "abuse") name = "harassment";
  else if (name == "fraud") name = "scam";
  if (const auto reason = fromRawValue<ReportReason>(name)) return QString::fromUtf8(title(*reason));
  return QString::fromStdString(wire);
}

// ---- media, files and music ----

std::vector<MonthGroup> mediaMonths(const std::vector<ChatMessage>& messages) {
  const QTimeZone zone = appTimeZone();
  // The descending key order puts the newest month first when the map is read out below.
  std::map<Date, std::vector<ChatMessage>, std::greater<>> months;
  for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
    if (it->kind != MessageKind::image) continue;
    // The calendar day depends on the zone: a picture sent on 31 January at 23:30 UTC belongs to
    // February in a zone three hours ahead.
    const QDate day = QDateTime::fromMSecsSinceEpoch(it->sentAt.unixMilliseconds(), zone).date();
    const QDateTime start(QDate(day.year(), day.month(), 1), QTime(0, 0), zone);
    // If the month's first midnight is not a valid time in the zone, the picture is keyed by its
    // own time instead of being dropped.
    const Date key = start.isValid() ? Date::fromUnixMilliseconds(start.toMSecsSinceEpoch()) : it->sentAt;
    months[key].push_back(*it);
  }
  std::vector<MonthGroup> groups;
  // The map is local and discarded afterwards, so its picture lists can be moved out instead of
  // copied.
  for (auto& [key, pictures] : months) groups.push_back({key, std::move(pictures)});
  return groups;
}

QString fileName(const ChatMessage& message) { return QString::fromStdString(bubbles::fileDisplayName(message)); }

QString fileSizeText(std::int64_t bytes) {
  // The template argument is spelled out because std::max needs both operands to be of one type,
  // and a plain 0 is an int.
  const double b = static_cast<double>(std::max<std::int64_t>(bytes, 0));
  char text[64];
  if (b / 1048576.0 >= 1) {
    // 1572864 bytes is 1.5 and becomes "1,5 МБ". Even the largest 64-bit size has only thirteen
    // digits before the point, so the buffer is large enough.
    std::snprintf(text, sizeof text, "%.1f МБ", b / 1048576.0);
    return QString::fromUtf8(text).replace(QLatin1Char('.'), QLatin1Char(','));
  }
  // A file under a kilobyte is counted in bytes: "0 КБ" would say it is empty.
  if (b < 1024) return QString::number(static_cast<std::int64_t>(b)) + QStringLiteral(" Б");
  // Rounds to the nearest whole number: 1536 bytes is 1.5 and reads "2 КБ".
  std::snprintf(text, sizeof text, "%.0f КБ", b / 1024.0);
  return QString::fromUtf8(text);
}

std::vector<ChatMessage> filesMatching(const std::vector<ChatMessage>& messages, const std::string& query) {
  // Trimmed once before the loop; a query of spaces alone becomes empty and lists every file.
  // Matching uses fileName, so the search sees the same name the row shows.
  const QString q = QString::fromStdString(trimmed(query, TrimSet::spacesAndTabs));
  std::vector<ChatMessage> files;
  for (auto it = messages.rbegin(); it != messages.rend(); ++it)
    if (it->kind == MessageKind::file && (q.isEmpty() || fileName(*it).contains(q, Qt::CaseInsensitive)))
      files.push_back(*it);
  return files;
}

std::vector<ChatMessage> recentAudio(const std::vector<ChatMessage>& messages) {
  std::vector<ChatMessage> audio;
  // The limit counts matches, not messages looked at, so the walk goes past other kinds until
  // eight are found or the messages run out.
  for (auto it = messages.rbegin(); it != messages.rend() && audio.size() < 8; ++it)
    if (it->kind == MessageKind::voice || it->kind == MessageKind::audioTrack) audio.push_back(*it);
  return audio;
}

QString audioTitle(const ChatMessage& message) {
  // An empty text counts as missing here, while a file name below is used as soon as it is
  // present.
  if (!message.body.empty()) return QString::fromStdString(shown::name(message.body));
  if (message.media && message.media->fileName) return QString::fromStdString(shown::name(*message.media->fileName));
  return QStringLiteral("Аудио");
}

// Zero and negative durations never reach Format::duration.
QString durationText(std::int64_t ms) { return ms >= 1 ? Format::duration(ms) : QString(); }

QString trackCountText(std::int64_t count) {
  return QString::number(count) + QLatin1Char(' ') + QString::fromStdString(MusicLink::tracksWord(count));
}

}  // namespace plimo::inspector
