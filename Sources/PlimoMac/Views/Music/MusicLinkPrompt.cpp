/*
 * Fills the prompt's texts from the music link offer held by the links state and passes the user's
 * answer back to it. The offer is the only source: refresh() derives every field from it, and an
 * empty kind_ keeps the prompt hidden.
 */
#include "PlimoMac/Views/Music/MusicLinkPrompt.h"

#include "PlimoMac/Services/Music/MusicNames.h"
#include "PlimoMac/State/AppState.h"
#include "PlimoMac/Views/Music/MusicCards.h"

namespace plimo {

MusicLinkPromptLogic::MusicLinkPromptLogic(QObject* parent)
    : StateView(parent) {}

void MusicLinkPromptLogic::watch(AppState& state) {
  follow(state.links(), &LinksState::musicLinkOfferChanged);
  for (auto signal : kLibraryChanges) follow(&MusicLibrary::shared(), signal);
}

void MusicLinkPromptLogic::refresh() {
  // Everything is cleared first, so a withdrawn offer, or one that is neither playlist nor track,
  // leaves no old text and shown() false.
  kind_ = heading_ = title_ = detail_ = note_ = acceptTitle_ = QString();
  if (!state_ || !state_->links()->musicLinkOffer()) return;
  const MusicLink& offer = *state_->links()->musicLinkOffer();
  if (const auto* playlist = offer.playlist()) {
    kind_ = QStringLiteral("playlist");
    heading_ = QStringLiteral("Плейлист по ссылке");
    title_ = shownName(playlist->title);
    detail_ = CardRules::inviteSubtitle(playlist->shownTrackCount(), playlist->owner);
    note_ = QStringLiteral("Он появится в вашей медиатеке.");
    acceptTitle_ = QStringLiteral("Добавить");
  } else if (const auto* track = offer.track()) {
    kind_ = QStringLiteral("track");
    heading_ = QStringLiteral("Трек по ссылке");
    title_ = shownName(track->title);
    // A track without a stated length is passed on as 0 milliseconds.
    detail_ = CardRules::trackCaption(track->artist, track->durationMs.value_or(0), std::nullopt);
    note_ = QStringLiteral("Он заиграет вместо текущей очереди.");
    acceptTitle_ = QStringLiteral("Слушать");
  }
}

// The fields stay as they are here; they change when refresh() next reads the offer.
void MusicLinkPromptLogic::accept() {
  if (state_) state_->links()->acceptMusicLinkOffer();
}

void MusicLinkPromptLogic::dismiss() {
  if (state_) state_->links()->dismissMusicLinkOffer();
}

}  // namespace plimo
