// Runs a piece of a test in a child process under an address-space limit
// and a time limit, so a load that would take the whole machine fails the
// test instead. POSIX only; not under the sanitizers, whose shadow memory
// needs far more address space than any such limit.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tessaro::testing {

// False in a sanitizer build: limited runs are skipped there.
bool memory_limits_work();

// The text `fn` returns, computed in a child process limited to `bytes` of
// address space (0: no limit) and `seconds` of time. When the child runs out of memory
// or time, a description of that instead ("out of memory", "killed by
// signal 9", "timed out").
std::string run_limited(uint64_t bytes, unsigned seconds, const std::function<std::string()>& fn);

}  // namespace tessaro::testing
