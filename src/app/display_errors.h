// Protocol errors of the display connection that must not end the program.
#pragma once

namespace tessaro {

// Makes an X protocol error (a drag source that vanished mid-drop, a window
// destroyed by another client) a printed line instead of the end of the
// process, which is what Xlib's default handler does with every error. The
// window toolkit puts the default back after its own error checks, so the
// frame loop calls this once a frame. Does nothing where there is no X.
void keep_display_errors_nonfatal();

}  // namespace tessaro
