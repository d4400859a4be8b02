// Live channels on loopback beside http ones: an rtmp channel (ffmpeg listening as its server)
// and an rtsp channel (a transport stream in RTP over the RTSP connection, at its own pace).
// Neither has an end in sight nor a size, and libavformat can seek in both.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace live_channels {

// ffmpeg serving a minute of test picture over rtmp to the first player that connects. The
// process ends with the object.
class RtmpChannel {
 public:
  RtmpChannel();
  ~RtmpChannel();
  RtmpChannel(const RtmpChannel&) = delete;
  RtmpChannel& operator=(const RtmpChannel&) = delete;

  // Whether ffmpeg listens (waited for, bounded).
  bool listening() const { return listening_; }
  std::string url() const;

 private:
  std::uint16_t port_;
  pid_t pid_ = -1;
  bool listening_ = false;
};

// An RTSP server of one channel: the transport stream `ts` (of `seconds` seconds) sent in RTP
// packets interleaved on the RTSP connection, paced by the clock. A player asking for RTP over
// UDP is told that transport is not offered.
class RtspChannel {
 public:
  RtspChannel(std::string ts, double seconds);
  ~RtspChannel();
  RtspChannel(const RtspChannel&) = delete;
  RtspChannel& operator=(const RtspChannel&) = delete;

  std::string url() const;

 private:
  void serve();
  void answer(int c);
  // Sends the packets due since `began`; false when the connection is gone.
  bool send_due(int c, std::size_t& sent, std::uint16_t& seq, double elapsed);

  std::string ts_;
  double seconds_;
  int fd_;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Whether something listens for tcp on 127.0.0.1:port, read from the system's socket table
// (a connection would be taken as the one client of a server that serves a single one).
bool listens(std::uint16_t port);

}  // namespace live_channels
