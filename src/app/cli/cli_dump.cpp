/*
 * Prints one file as indented JSON on standard output. The arguments are sorted into options and a
 * file name, the lower-cased extension picks a reader from a table, and that reader's JSON is
 * printed. An exception from the reader becomes a line of text and exit code 1. Two number helpers
 * for building such JSON stand beside it.
 */
#include <charconv>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "app/cli/cli.h"
#include "app/cli/dump.h"
#include "formats/pw_math.h"
#include "platform/lookup.h"

namespace tessaro {

double shortest(float f) {
  char buf[32];
  auto res = std::to_chars(buf, buf + sizeof buf, f);
  double d = f;
  std::from_chars(buf, res.ptr, d);
  return d;
}

nlohmann::ordered_json matrix_json(const Matrix& m) {
  nlohmann::ordered_json rows = nlohmann::ordered_json::array();
  for (int r = 0; r < m.size(); ++r) {
    nlohmann::ordered_json row = nlohmann::ordered_json::array();
    for (int c = 0; c < m.size(); ++c) row.push_back(m(r, c));
    rows.push_back(row);
  }
  return rows;
}

namespace {

// Every file kind --dump reads.
const std::vector<DumpKind>& dump_kinds() {
  // Extensions are compared with a lower-cased one, so each entry must be lower case and keep its
  // dot.
  static const std::vector<DumpKind> kinds = {
      {".ski", dump_ski},   {".bon", dump_bon}, {".smd", dump_smd},
      {".stck", dump_stck}, {".ecm", dump_ecm}, {".gfx", dump_gfx},
  };
  return kinds;
}

}  // namespace

int cli_dump(const std::vector<std::string>& args) {
  DumpOptions opts;
  std::string file;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--full") {
      opts.full = true;
    } else if ((a == "--skeleton" || a == "--frame") && i + 1 < args.size()) {
      const std::string& v = args[++i];
      if (a == "--skeleton") {
        opts.skeleton = v;
      } else {
        try {
          opts.frame = std::stoll(v);
        } catch (const std::exception&) {
          std::printf("--frame: не число: %s\n", v.c_str());
          return 1;
        }
      }
    } else if (!a.empty() && a[0] != '-' && file.empty()) {
      file = a;
    }
  }
  if (file.empty()) {
    std::printf("usage: tessaro --dump FILE [--skeleton BON] [--frame N] [--full]\n");
    return 1;
  }
  std::string ext = lower_ext(file);
  for (const DumpKind& k : dump_kinds()) {
    if (ext != k.ext) continue;
    try {
      // The whole text is built before printf runs, so a reader that throws leaves no partial JSON
      // ahead of the message.
      std::printf("%s\n", k.dump(file, opts).dump(2).c_str());
      return 0;
    } catch (const std::exception& e) {
      std::printf("%s\n", e.what());
      return 1;
    }
  }
  std::printf("--dump: unknown file kind: %s\n", file.c_str());
  return 1;
}

}  // namespace tessaro
