#include "PlimoMac/MusicLibrary.h"

namespace plimo {

MusicLibrary& MusicLibrary::shared() {
  static MusicLibrary* library = new MusicLibrary();
  return *library;
}

void MusicLibrary::start(std::shared_ptr<APIClient> api, QObject* app) {
  api_ = std::move(api);
  app_ = app;
}

QCoro::Task<> MusicLibrary::refresh() {
  // Nothing is loaded before the music subsystem exists.
  co_return;
}

void MusicLibrary::reset() {
  api_.reset();
  app_.clear();
}

}  // namespace plimo
