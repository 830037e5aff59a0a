// The viewer's instance server: the single-instance server (single_instance.h)
// that hands a second start's model to this window.
//
// Owner: instance_server.cpp, the only code that writes an InstanceHandoff;
// the viewer starts it at construction and polls it once per frame through
// the functions below.
#pragma once

#include <memory>
#include <string>

#include "single_instance.h"

struct GLFWwindow;

namespace tessaro {

struct Settings;

struct InstanceHandoff {
  // Absent when the settings want a window per start, or when it did not
  // start; it stops, deleting its own lock, when the viewer goes at exit.
  std::unique_ptr<InstanceServer> server;
};

// Starts the server when `single_window` is on. A failure is printed
// ("TESSARO: single-instance не запущен: ..." for a raised one) and the
// window runs without a server.
void start_instance(InstanceHandoff& h, const Settings& settings);

// Polls the server once, never blocking: the path the frame must open (the
// last one received when several launches arrived in one frame), or "".
std::string poll_instance(InstanceHandoff& h);

// Raises the window above the others and gives it the keyboard focus; a
// failure is printed and otherwise ignored (instance_raise_*.cpp).
void bring_to_front(GLFWwindow* window);

}  // namespace tessaro
