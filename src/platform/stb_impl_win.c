/* The stb_image implementation for the Windows build. On Linux the program
 * links the distribution's stb library; the Windows build has none, so it
 * compiles the same header's implementation here, with the same (default)
 * configuration, so both decode alike and report the same failure texts. */
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
