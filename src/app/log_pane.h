// The viewer's log pane: the log records the pane shows and the pane's own options.
//
// Owner: log_pane.cpp, the only code that writes a LogPane; the rest of the viewer
// goes through its functions. Empty until the module arrives.
#pragma once

namespace tessaro {

struct LogPane {};

}  // namespace tessaro
