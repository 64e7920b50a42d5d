/*
 * Copies each decoded picture into a Qt frame on the thread that delivers it, then queues that
 * frame to the main thread for the current sink.
 */
#include "PlimoMac/Services/Calls/RoomVideoFeed.h"

#include <QCoreApplication>
#include <QVideoFrame>
#include <QVideoFrameFormat>

#include <cstring>

namespace plimo {

RoomVideoFeed::RoomVideoFeed(std::shared_ptr<room::VideoOutlet> outlet, QObject* parent)
    : RoomVideoTrack(parent), outlet_(std::move(outlet)) {}

// The outlet is shared and may outlive the feed, so its callback is removed here.
RoomVideoFeed::~RoomVideoFeed() { outlet_->setSink(nullptr); }

void RoomVideoFeed::setVideoSink(QVideoSink* sink) {
  if (sink_ == sink) return;
  sink_ = sink;
  if (!sink) {
    outlet_->setSink(nullptr);
  } else {
    outlet_->setSink([target = QPointer<QVideoSink>(sink)](const room::VideoFrame& picture) {
      QVideoFrame frame(QVideoFrameFormat(QSize(picture.width, picture.height), QVideoFrameFormat::Format_RGBA8888));
      if (!frame.map(QVideoFrame::WriteOnly)) return;
      const int rowBytes = picture.width * 4;
      // Copied row by row because Qt may pad its rows: 3 pixels are 12 bytes, but a row may take
      // 16.
      for (int row = 0; row < picture.height; ++row)
        std::memcpy(frame.bits(0) + static_cast<qsizetype>(row) * frame.bytesPerLine(0),
                    picture.rgba + static_cast<qsizetype>(row) * rowBytes, static_cast<std::size_t>(rowBytes));
      frame.unmap();
      QMetaObject::invokeMethod(
          QCoreApplication::instance(),
          [target, frame] {
            if (target) target->setVideoFrame(frame);
          },
          Qt::QueuedConnection);
    });
  }
  emit videoSinkChanged();
}

}  // namespace plimo
