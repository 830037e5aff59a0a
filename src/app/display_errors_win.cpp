#include "app/display_errors.h"

namespace tessaro {

// Windows has no display protocol errors that end a process.
void keep_display_errors_nonfatal() {}

}  // namespace tessaro
