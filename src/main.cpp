// tessaro: a viewer for Angelica engine model files.
#include "app/viewer_window.h"
#include "platform/startup.h"

int main(int argc, char** argv) {
  tessaro::attach_std_streams();
  return tessaro::app_main(tessaro::utf8_arguments(argc, argv));
}
