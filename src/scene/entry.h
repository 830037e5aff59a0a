// Entry resolution: from the file a user opened (.ecm, .smd or .ski) down the
// chain of links to the mesh and skeleton, filling the entry record that
// load_model consumes.
//
// A .ski or .smd opened by itself is promoted to the configuration of the
// same name beside it, but only when that configuration leads back to
// exactly this file. Whatever does not stop the model from opening becomes a
// warning in the record, in the order found. Lookups of neighbouring files
// follow the platform's case rule (platform/lookup.h), so the paths in the
// record are the names as found on disk.
#pragma once

#include <string>
#include <vector>

#include "scene/model.h"

namespace tessaro {

// The entry record of `path`. Throws FormatError for an unsupported
// extension or an .ecm whose manifest cannot be found, IoError when no .ski
// lies at the end of the chain, and the readers' own errors for an .ecm or
// .smd that was opened and cannot be read. Failure texts are for the user.
EntryRecord resolve_entry(const std::string& path);

// The configuration to open instead of a .ski or .smd: the .ecm of the same
// stem beside it, when its manifest leads back to this very file. Otherwise
// empty text; a neighbour that cannot be read or leads elsewhere appends one
// warning to `warnings`.
std::string promote_to_ecm(const std::string& path, std::vector<Warning>& warnings);

// Both paths non-empty and equal once made absolute and normalised, with
// case folded (and slash equal to backslash) where the file system does so.
bool same_file(const std::string& a, const std::string& b);

}  // namespace tessaro
