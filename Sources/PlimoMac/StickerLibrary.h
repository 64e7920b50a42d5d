#pragma once

// The shared sticker library, as far as the session needs it so far: it keeps
// the session's server client from boot on. Packs, the catalog and the sticker
// art cache come with the sticker subsystem.

#include "PlimoTransport/APIClient.h"

#include <QObject>

#include <memory>

namespace plimo {

class StickerLibrary : public QObject {
 public:
  // The single library of the process.
  static StickerLibrary& shared();

  // Keeps the server client for the packs and the downloads.
  void start(std::shared_ptr<APIClient> api) { api_ = std::move(api); }
  const std::shared_ptr<APIClient>& api() const { return api_; }

 private:
  std::shared_ptr<APIClient> api_;
};

}  // namespace plimo
