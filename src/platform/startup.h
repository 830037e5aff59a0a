// Process start-up that differs between the platforms: the standard streams
// of a windowed program, and the command line as UTF-8.
#pragma once

#include <string>
#include <vector>

namespace tessaro {

// Windows builds the viewer as a windowed program, which gets no console of
// its own. Standard handles it was given (redirected to a file or a pipe)
// are kept; the missing ones are connected to the console of the process
// that started it, when there is one, so the command-line options print in
// that terminal. Nothing to do on other systems.
void attach_std_streams();

// The arguments after the program name, UTF-8. On Windows they are read
// from the wide command line (argv holds them in the ANSI code page, which
// loses names outside it); elsewhere argv is already UTF-8.
std::vector<std::string> utf8_arguments(int argc, char** argv);

}  // namespace tessaro
