#pragma once

// The picture of a subscribed video track, for a call tile: the decoded
// frames of the track go to the QVideoSink the tile's VideoOutput gives it.
// Frames arrive on a streaming thread and reach the sink on the main thread;
// a frame for a sink that is gone is dropped.

#include "PlimoMac/Room/MediaBranches.h"
#include "PlimoMac/Services/Calls/CallRoom.h"

#include <QPointer>
#include <QVideoSink>

#include <memory>

namespace plimo {

class RoomVideoFeed final : public RoomVideoTrack {
  Q_OBJECT
  Q_PROPERTY(QVideoSink* videoSink READ videoSink WRITE setVideoSink NOTIFY videoSinkChanged)

 public:
  explicit RoomVideoFeed(std::shared_ptr<room::VideoOutlet> outlet, QObject* parent = nullptr);
  ~RoomVideoFeed() override;

  QVideoSink* videoSink() const { return sink_; }
  void setVideoSink(QVideoSink* sink);
  // Frames decoded so far.
  std::uint64_t frames() const { return outlet_->frames(); }

 signals:
  void videoSinkChanged();

 private:
  std::shared_ptr<room::VideoOutlet> outlet_;
  QPointer<QVideoSink> sink_;
};

}  // namespace plimo
