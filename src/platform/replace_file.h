// Kept for the files that include the writer under this name.
#pragma once

#include "platform/file_writer.h"
