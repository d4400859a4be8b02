// Carries a streamed body from the upstream reader to the page's socket (internal to the proxy).
//
// The reader hands every piece over the moment it has it (put). The first piece is sent at once
// from the reader's thread; then a writer thread of the pump's own sends everything gathered so far in one system call as soon as the socket is free: while
// the page keeps up, each piece goes out at once (a slow live stream is never held back to wait
// for more), and while a send is under way the next pieces gather, so at full speed the sends
// grow large instead of one per upstream slice.
//
// What is gathered is bounded by `capacity`: a page that reads slowly holds the reader up, so
// memory stays flat whatever the body's size.
//
// Threading: put and finish are called from one thread (the upstream reader's); once the writer
// thread runs (from the second piece on) it is the only one that writes to the socket until
// finish has stopped it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace proxy {

class BodyPump {
 public:
  enum class Framing {
    Plain,    // the bytes as they are (the length was announced in the head)
    Chunked,  // each send becomes one chunk; a complete body ends with the last chunk
  };

  BodyPump(int fd, Framing framing, std::size_t capacity);
  // Ends the body as incomplete when finish was not called.
  ~BodyPump();
  BodyPump(const BodyPump&) = delete;
  BodyPump& operator=(const BodyPump&) = delete;

  // Queues data for the page; waits while `capacity` bytes are already waiting. False once a
  // send has failed (the page went away or stopped reading): the caller stops the transfer.
  bool put(std::string_view data);

  // Sends what is left and ends the body: a complete chunked body gets its last chunk, an
  // incomplete one does not (the page then sees a cut transfer, not a short body). Waits for
  // the writer. True when everything went out.
  bool finish(bool complete);

 private:
  void write_loop();
  bool send_batch(std::string_view batch);

  const int fd_;
  const Framing framing_;
  const std::size_t capacity_;

  std::mutex mu_;
  std::condition_variable wake_writer_;
  std::condition_variable room_;
  std::string pending_;  // guarded by mu_
  bool ending_ = false;  // guarded by mu_: no more puts; the writer drains and stops
  bool failed_ = false;  // guarded by mu_
  bool finished_ = false;
  bool first_sent_ = false;  // the first piece went out without the writer
  bool direct_ = false;      // no writer could be started: every piece goes out from put

  std::string sending_;  // the writer's own
  std::thread writer_;
};

}  // namespace proxy
