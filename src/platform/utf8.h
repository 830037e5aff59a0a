// UTF-8 encoding and decoding of code points.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tessaro {

void utf8_append(std::string& out, uint32_t cp);
// Malformed bytes decode as U+FFFD, one per bad byte.
std::vector<uint32_t> utf8_to_codepoints(std::string_view utf8);
std::string codepoints_to_utf8(const std::vector<uint32_t>& cps);

}  // namespace tessaro
