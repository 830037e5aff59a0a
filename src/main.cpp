// tessaro: a viewer for Angelica engine model files.
#include "app/viewer.h"

int main(int argc, char** argv) { return tessaro::app_main(argc, argv); }
