// Console set-up: standard output and error carry UTF-8.
#pragma once

namespace tessaro {

// Switches the console to UTF-8 (Windows) and makes standard output line
// buffered, so printed status lines appear as they are written.
void console_init_utf8();

}  // namespace tessaro
