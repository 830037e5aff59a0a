// The text chunks of the automation screenshot.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessaro {

// In order: Software, Author, Source, Copyright, Comment (the provenance
// text, UTF-8 then Base64).
std::vector<std::pair<std::string, std::string>> screenshot_texts();
std::string base64_encode(std::string_view bytes);

}  // namespace tessaro
