// Seed corpora for the fuzz targets, written by the test writer.
//
// A file NAME_seeds.cpp registers the seeds of target NAME_fuzz:
//   TESSARO_FUZZ_SEEDS(ski_fuzz) { return {write_ski(...), ...}; }
#pragma once

#include <string>
#include <vector>

namespace tessaro::fuzzing {

using SeedFn = std::vector<std::string> (*)();
struct SeedRegistrar {
  SeedRegistrar(const char* target, SeedFn fn);
};

}  // namespace tessaro::fuzzing

#define TESSARO_FUZZ_SEEDS(target)                                                      \
  static std::vector<std::string> target##_seeds();                                   \
  static ::tessaro::fuzzing::SeedRegistrar target##_registrar(#target, target##_seeds); \
  static std::vector<std::string> target##_seeds()
