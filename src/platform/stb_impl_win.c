/* The stb implementations for the Windows build. On Linux the program links
 * the distribution's stb library; the Windows build has none, so it compiles
 * the implementations of the same headers here, with the same (default)
 * configuration, so both builds decode and encode alike and report the same
 * failure texts. One block per stb header the program or its tests use. */
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#define STB_DXT_IMPLEMENTATION
#include <stb_dxt.h>
