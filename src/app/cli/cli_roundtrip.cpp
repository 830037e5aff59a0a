// `tessaro --roundtrip FILE`: parses a model configuration (.ecm) and writes
// the document's serialised bytes to standard output. Nothing is written to
// disk: an unedited document comes back as its input byte for byte, which is
// what this tool lets a user check.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "app/cli/cli.h"
#include "formats/ecm.h"
#include "platform/fs.h"
#include "platform/raw_stdout.h"

namespace tessaro {

int cli_roundtrip(const std::vector<std::string>& args) {
  std::string file;
  for (const std::string& a : args)
    if (!a.empty() && a[0] != '-') {
      file = a;
      break;
    }
  if (file.empty()) {
    std::fprintf(stderr, "usage: tessaro --roundtrip FILE.ecm\n");
    return 1;
  }
  std::string out;
  try {
    out = ECM_Doc::parse(read_file(file, MAX_TEXT_FILE_BYTES)).serialize();
  } catch (const std::exception& e) {
    // Standard output carries the document, so the failure goes to stderr.
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  if (!write_stdout_binary(out)) {
    std::fprintf(stderr, "--roundtrip: standard output could not be written\n");
    return 1;
  }
  return 0;
}

}  // namespace tessaro
