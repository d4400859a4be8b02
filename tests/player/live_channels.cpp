/*
 * Runs two loopback servers for live-stream tests. RtmpChannel spawns ffmpeg as an rtmp listener
 * and waits until the kernel's socket table shows its port listening. RtspChannel owns a listening
 * socket and a thread that accepts one connection at a time, answers RTSP requests and, after
 * PLAY, sends the transport stream as RTP frames interleaved on that connection, paced by the time
 * since PLAY. The serving thread and the destructor share only `stop_`; the destructor sets it and
 * then joins.
 */
#include "live_channels.h"

#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <vector>

#include "clip.h"
#include "loopback.h"

extern char** environ;

namespace live_channels {

namespace {

constexpr std::size_t kTsPacket = 188;
constexpr std::size_t kPacketsPerRtp = 7;
constexpr std::uint32_t kSsrc = 0x4d6f7276;
const char* const kSession = "27182818";

std::string cseq_of(const std::string& request) {
  const auto at = request.find("CSeq:");
  if (at == std::string::npos) return "0";
  // Skips the five characters of "CSeq:" and any spaces. The request arrives with its blank line
  // already cut off, so the last header has no CRLF; find then gives npos and substr takes the
  // rest of the string.
  std::size_t from = at + 5;
  while (from < request.size() && request[from] == ' ') ++from;
  return request.substr(from, request.find("\r\n", from) - from);
}

bool send_all(int c, const std::string& bytes) {
  // MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE. A partial send
  // also counts as failure.
  return ::send(c, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

}  // namespace

bool listens(std::uint16_t port) {
  char local[32];
  // The table writes ports as four uppercase hex digits, so port 8080 is matched as 1F90.
  std::snprintf(local, sizeof local, "0100007F:%04X", port);
  std::ifstream table("/proc/net/tcp");
  std::string line;
  while (std::getline(table, line)) {
    // "  sl  local_address rem_address   st ...": the state 0A is LISTEN.
    if (line.find(std::string(local) + " 00000000:0000 0A") != std::string::npos) return true;
  }
  return false;
}

RtmpChannel::RtmpChannel() : port_(loopback::free_port(SOCK_STREAM)) {
  std::vector<std::string> args = {"ffmpeg", "-nostdin", "-loglevel", "fatal", "-re", "-f", "lavfi", "-i",
                                   "testsrc=duration=60:size=160x120:rate=25", "-c:v", "flv1", "-f", "flv",
                                   "-listen", "1", url()};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // On failure pid_ goes back to -1, so the destructor neither signals nor waits, and listening_
  // stays false.
  if (posix_spawnp(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
    pid_ = -1;
    return;
  }
  listening_ = clip::poll_until([&] { return listens(port_); }, std::chrono::seconds(20));
}

RtmpChannel::~RtmpChannel() {
  // Nothing to stop when spawning failed. Otherwise SIGTERM, then waitpid reaps the child.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
}

std::string RtmpChannel::url() const { return "rtmp://127.0.0.1:" + std::to_string(port_) + "/live/channel"; }

RtspChannel::RtspChannel(std::string ts, double seconds)
    : ts_(std::move(ts)), seconds_(seconds), fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
  port_ = loopback::listen_anywhere(fd_, 8);
  // The thread starts only after port_ is set, because serve builds url() from it.
  thread_ = std::thread([this] { serve(); });
}

RtspChannel::~RtspChannel() {
  stop_ = true;
  thread_.join();
  ::close(fd_);
}

std::string RtspChannel::url() const { return "rtsp://127.0.0.1:" + std::to_string(port_) + "/channel"; }

void RtspChannel::serve() {
  while (!stop_) {
    pollfd p{fd_, POLLIN, 0};
    // The 50 ms poll timeout lets the loop see stop_ while no client connects.
    if (::poll(&p, 1, 50) <= 0) continue;
    const int c = ::accept(fd_, nullptr, nullptr);
    if (c < 0) continue;
    // Connections are served one after another; a second client waits in the backlog until this
    // one closes.
    answer(c);
    ::close(c);
  }
}

// One connection: requests answered as they come; after PLAY the stream goes out between them,
// until the client closes, the stream ends or the server stops.
void RtspChannel::answer(int c) {
  const std::string sdp =
      "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=Channel\r\nc=IN IP4 0.0.0.0\r\nt=0 0\r\n"
      "m=video 0 RTP/AVP 33\r\na=rtpmap:33 MP2T/90000\r\na=control:track0\r\n";
  std::string buf;
  bool playing = false;
  std::chrono::steady_clock::time_point began;
  std::size_t sent = 0;
  std::uint16_t seq = 0;
  auto quiet_since = std::chrono::steady_clock::now();
  while (!stop_) {
    pollfd p{c, POLLIN, 0};
    const int ready = ::poll(&p, 1, 20);
    if (ready > 0) {
      char chunk[4096];
      const ssize_t n = ::recv(c, chunk, sizeof chunk, 0);
      if (n <= 0) return;
      buf.append(chunk, static_cast<std::size_t>(n));
      quiet_since = std::chrono::steady_clock::now();
    } else if (!playing && std::chrono::steady_clock::now() - quiet_since > std::chrono::seconds(10)) {
      return;
    }
    // Every complete request in the buffer is answered in order; a partial one waits for more
    // bytes.
    for (std::size_t end; (end = buf.find("\r\n\r\n")) != std::string::npos;) {
      const std::string req = buf.substr(0, end);
      buf.erase(0, end + 4);
      const std::string head = "RTSP/1.0 200 OK\r\nCSeq: " + cseq_of(req) + "\r\n";
      std::string reply;
      if (req.rfind("OPTIONS", 0) == 0) {
        reply = head + "Public: OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN, GET_PARAMETER\r\n\r\n";
      } else if (req.rfind("DESCRIBE", 0) == 0) {
        reply = head + "Content-Base: " + url() + "/\r\nContent-Type: application/sdp\r\nContent-Length: " +
                std::to_string(sdp.size()) + "\r\n\r\n" + sdp;
      } else if (req.rfind("SETUP", 0) == 0) {
        // Only interleaved TCP transport is accepted; any other SETUP gets 461.
        reply = req.find("RTP/AVP/TCP") == std::string::npos
                    ? "RTSP/1.0 461 Unsupported Transport\r\nCSeq: " + cseq_of(req) + "\r\n\r\n"
                    : head + "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\nSession: " + kSession + "\r\n\r\n";
      } else if (req.rfind("PLAY", 0) == 0) {
        reply = head + "Session: " + kSession + "\r\nRange: npt=0.000-\r\n\r\n";
        // The pacing clock starts at the first PLAY only, so a repeated PLAY does not resend from
        // the start.
        if (!playing) began = std::chrono::steady_clock::now();
        playing = true;
      } else if (req.rfind("TEARDOWN", 0) == 0) {
        send_all(c, head + "Session: " + kSession + "\r\n\r\n");
        return;
      } else {
        reply = head + "Session: " + kSession + "\r\n\r\n";
      }
      if (!send_all(c, reply)) return;
    }
    if (playing) {
      const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
      if (!send_due(c, sent, seq, elapsed)) return;
    }
  }
}

bool RtspChannel::send_due(int c, std::size_t& sent, std::uint16_t& seq, double elapsed) {
  const std::size_t rtp = kTsPacket * kPacketsPerRtp;
  // Bytes due grow linearly with elapsed time. Example: a 6,000,000-byte stream of 60 s at 2.5 s
  // gives 250,000 due; with 1316-byte payloads the loop sends 189 packets (248,724 bytes), since a
  // 190th would reach 250,040.
  const std::size_t due = std::min(ts_.size(), static_cast<std::size_t>(ts_.size() * elapsed / seconds_));
  while (sent + rtp <= due) {
    // The RTP timestamp counts the 90 kHz clock of payload type 33.
    const auto stamp = static_cast<std::uint32_t>(elapsed * 90000);
    // Frame layout: '$', channel 0, a two-byte length of header plus payload (1328), then the
    // 12-byte RTP header with version 2, type 33, sequence, timestamp and SSRC.
    std::string frame = {'$', '\0', static_cast<char>((rtp + 12) >> 8), static_cast<char>((rtp + 12) & 0xff),
                         static_cast<char>(0x80), 33,
                         static_cast<char>(seq >> 8), static_cast<char>(seq & 0xff),
                         static_cast<char>(stamp >> 24), static_cast<char>(stamp >> 16),
                         static_cast<char>(stamp >> 8), static_cast<char>(stamp),
                         static_cast<char>(kSsrc >> 24), static_cast<char>(kSsrc >> 16),
                         static_cast<char>(kSsrc >> 8), static_cast<char>(kSsrc)};
    frame.append(ts_, sent, rtp);
    if (!send_all(c, frame)) return false;
    sent += rtp;
    ++seq;
  }
  // Returns false once less than one whole packet is left, which ends the connection at the
  // stream's end.
  return sent + rtp <= ts_.size();
}

}  // namespace live_channels
