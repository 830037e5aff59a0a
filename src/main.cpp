// tessaro: a viewer for Angelica engine model files.
#include "app/viewer_window.h"

int main(int argc, char** argv) { return tessaro::app_main(argc, argv); }
