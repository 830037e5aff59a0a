/*
 * Seeds the handoff target with two messages, a lock file and a foreign request.
 */
#include "seeds.h"
#include "single_instance.h"

TESSARO_FUZZ_SEEDS(handoff_fuzz) {
  // Must equal the target's SECRET, or the messages would not count as genuine.
  const std::string secret = "00112233445566778899aabbccddeeff";
  return {
      tessaro::handoff_message(secret, "C:\\Игры\\模型\\a b.ecm"),
      tessaro::handoff_message(secret, ""),
      tessaro::format_lock(41234, 777, secret),
      "GET / HTTP/1.1\r\n\r\n",
  };
}
