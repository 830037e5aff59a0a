// The viewer's instance server: the single-instance server that hands a second start's model to this window.
//
// Owner: instance_server.cpp, the only code that writes a InstanceServer; the rest of the viewer
// goes through its functions. Empty until the module arrives.
#pragma once

namespace tessaro {

struct InstanceServer {};

}  // namespace tessaro
