/*
 * Runs a function in a forked child and carries its text back through a pipe, so running out of
 * memory or time ends only the child. A death by signal replaces whatever text had arrived. On
 * Windows the function runs directly in the caller, without limits.
 */
#include "support/memory_limit.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <new>
#endif

namespace tessaro::testing {

bool memory_limits_work() {
#if defined(__SANITIZE_ADDRESS__)
  return false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer) || __has_feature(thread_sanitizer)
  return false;
#else
  return true;
#endif
#else
  return true;
#endif
}

#ifndef _WIN32
std::string run_limited(uint64_t bytes, unsigned seconds, const std::function<std::string()>& fn) {
  int fds[2];
  if (::pipe(fds) != 0) return "no pipe";
  const pid_t pid = ::fork();
  if (pid < 0) return "no fork";
  if (pid == 0) {
    ::close(fds[0]);
    // Set after the fork, so the limit binds the child alone.
    if (bytes) {
      struct rlimit lim {};
      lim.rlim_cur = lim.rlim_max = bytes;
      ::setrlimit(RLIMIT_AS, &lim);
    }
    ::alarm(seconds);
    std::string out;
    try {
      // bad_alloc is itself a std::exception, so its handler has to come first to give the fixed
      // text.
      out = fn();
    } catch (const std::bad_alloc&) {
      out = "out of memory";
    } catch (const std::exception& e) {
      out = std::string("exception: ") + e.what();
    }
    for (size_t done = 0; done < out.size();) {
      const ssize_t n = ::write(fds[1], out.data() + done, out.size() - done);
      if (n <= 0) break;
      done += size_t(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string out;
  char buf[4096];
  // Reading to the end must come before waitpid: a child with more text than the pipe holds blocks
  // in write until someone reads. The end is seen only because the parent has closed its own write
  // end.
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFSIGNALED(status))
    return WTERMSIG(status) == SIGALRM ? "timed out" : "killed by signal " + std::to_string(WTERMSIG(status));
  return out;
}
#else
std::string run_limited(uint64_t, unsigned, const std::function<std::string()>& fn) { return fn(); }
#endif

}  // namespace tessaro::testing
