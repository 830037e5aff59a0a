// The viewer's effects view: the effect instances of the open model, their clock and what the Effects section shows.
//
// Owner: effects_view.cpp, the only code that writes a EffectsView; the rest of the viewer
// goes through its functions. Empty until the module arrives.
#pragma once

namespace tessaro {

struct EffectsView {};

}  // namespace tessaro
