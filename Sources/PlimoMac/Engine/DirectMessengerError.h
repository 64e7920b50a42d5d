#pragma once

#include <exception>

namespace plimo {

// Why a one-to-one send could not start or reach the peer.
class DirectMessengerError : public std::exception {
 public:
  enum class Kind {
    notRegistered,    // this computer has no device id yet
    badBundle,        // a device's keys do not decode or its signed prekey's signature fails
    peerNeedsUpdate,  // the peer has no device that speaks this protocol
  };

  explicit DirectMessengerError(Kind kind) noexcept : kind_(kind) {}
  Kind kind() const noexcept { return kind_; }
  const char* what() const noexcept override;

 private:
  Kind kind_;
};

}  // namespace plimo
