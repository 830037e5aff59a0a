// The viewer's playback state.
//
// Owner: playback.cpp, the only code that writes a Playback (and the
// animator's own flag, from it, once per frame).
#pragma once

namespace tessaro {

struct Playback {
  // The viewer's play flag. It survives opening another model; the
  // animator's own flag follows it once per frame (playback_step).
  bool playing = true;
};

}  // namespace tessaro
