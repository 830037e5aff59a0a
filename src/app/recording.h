// The viewer's recording: the recorder's state (P starts and stops it, TESSARO_SELFTEST_REC drives it).
//
// Owner: recording.cpp, the only code that writes a Recording; the rest of the viewer
// goes through its functions. Empty until the module arrives.
#pragma once

namespace tessaro {

struct Recording {};

}  // namespace tessaro
