/*
 * Replaces Xlib's error handler with one that prints the error and returns, so the program carries
 * on after a failed request.
 */
#include <X11/Xlib.h>

#include "app/display_errors.h"
#include "platform/console.h"
#include "platform/format.h"

namespace tessaro {

namespace {

int on_x_error(Display* display, XErrorEvent* e) {
  char text[160] = {};
  // One byte less than the zeroed buffer, so the text stays terminated.
  XGetErrorText(display, e->error_code, text, sizeof text - 1);
  print_line(format("TESSARO: X: %s (запрос %d, ресурс 0x%lx) — пропущено", text, int(e->request_code),
                    static_cast<unsigned long>(e->resourceid)));
  return 0;
}

}  // namespace

void keep_display_errors_nonfatal() { XSetErrorHandler(on_x_error); }

}  // namespace tessaro
