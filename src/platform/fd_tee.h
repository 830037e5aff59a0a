// Teeing a descriptor of the C runtime: everything written to it, by any
// thread and any library, through stdio or straight to the descriptor, is
// handed to a callback and then passed on to where the descriptor pointed.
//
// The descriptor is replaced by the write end of a pipe; one reader thread per
// tee reads the pipe. The descriptor may be closed at start (a windowed
// program started without standard streams): the tee then only feeds the
// callback. On Windows the standard handle of the stream is redirected too,
// and a C stream without a descriptor (stdout of a program without a console)
// is given one, so printf reaches the pipe.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

namespace tessaro {

class FdTee {
 public:
  // Called on the reader thread: `bytes` is the next piece of what was
  // written, in order, already passed on to the original target.
  using Sink = std::function<void(std::string_view bytes)>;
  // Called on the reader thread by sync(), after every byte written before
  // the sync() call has reached the sink.
  using Drained = std::function<void()>;

  // Tees `fd` (1 for standard output, 2 for standard error, or any other
  // open or closed descriptor). Returns nullptr, leaving `fd` as it was, when
  // the pipe or the thread cannot be made.
  static std::unique_ptr<FdTee> start(int fd, Sink sink, Drained drained = {});

  // Puts `fd` back where it pointed (closing it when it was closed), passes
  // on what is still in the pipe and ends the reader thread.
  ~FdTee();
  FdTee(const FdTee&) = delete;
  FdTee& operator=(const FdTee&) = delete;

  // Flushes the C stream of the descriptor (stdout or stderr), then waits
  // until every byte written before the call has been passed on and the
  // Drained callback has run. Safe from any thread except the reader's own
  // (the callbacks must not call it).
  void sync();

  // Writes `bytes` to the descriptor's original target only (nothing when
  // it was closed), bypassing the tee. Any thread.
  void write_original(std::string_view bytes);

  // True when the descriptor was open when the tee started.
  bool has_original() const;
  int fd() const;

  struct Impl;

 private:
  explicit FdTee(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tessaro
