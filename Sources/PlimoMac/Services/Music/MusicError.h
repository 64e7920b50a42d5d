#pragma once

// The failures of the music subsystem. MusicError is what the library and the
// cache report about keys and the session; MusicFileError is what reading,
// decoding and writing local files report. what() is the Russian sentence
// shown under a failure notice.

#include <exception>

namespace plimo {

class MusicError : public std::exception {
 public:
  enum class Kind {
    noKey,      // no content key for the playlist on this computer
    wrongKey,   // no known key opens the media
    noWrapKey,  // this computer never received the account's wrap key
    offline,    // no server client: signed out, or demonstration mode
  };

  explicit MusicError(Kind kind) : kind_(kind) {}
  Kind kind() const { return kind_; }
  const char* what() const noexcept override;
  // The case name, for diagnostics ("wrongKey").
  const char* name() const noexcept;

  friend bool operator==(const MusicError& a, const MusicError& b) { return a.kind_ == b.kind_; }

 private:
  Kind kind_;
};

class MusicFileError : public std::exception {
 public:
  enum class Kind {
    unreadable,   // the chosen file could not be read
    notAnImage,   // a cover file that is no picture (or an absurdly large one)
    writeFailed,  // the cache folder refused the decrypted file
  };

  explicit MusicFileError(Kind kind) : kind_(kind) {}
  Kind kind() const { return kind_; }
  const char* what() const noexcept override;

 private:
  Kind kind_;
};

}  // namespace plimo
