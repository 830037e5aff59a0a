// `tessaro --thumbnails ROOT OUTDIR`: one picture of every model folder under
// a client's folder and a contact sheet of them all (OUTDIR/index.html).
//
// Every folder under ROOT, at any depth, that holds an entry file gives one
// picture, of its entry as the folder browser chooses it; symbolic links to
// folders are not followed. The picture of ROOT/a/b/b.ecm is OUTDIR/a/b/b.png,
// written through a temporary file and renamed. Each picture carries, in a
// text chunk, what the contact sheet shows and the files its load read, so
// a run started again keeps the pictures that are newer than all of those
// files and draws only the rest.
#pragma once

#include <string>
#include <vector>

namespace tessaro {

// One row of the contact sheet.
struct ThumbRow {
  std::string rel_entry;  // the entry file relative to ROOT, '/' separated
  std::string entry;      // the entry file's full path (to copy)
  std::string picture;    // the picture relative to OUTDIR, '/' separated; "" on failure
  std::string model_name;
  std::string counts;  // "3 meshes · 1200 vertices · …"
  std::string error;   // the failure, "" when drawn
};

// The contact sheet's HTML for `rows` (in their order): pictures with
// their names, counts and paths, then a table of the failures.
std::string thumbnails_html(const std::string& root, const std::vector<ThumbRow>& rows);

// Text for HTML element content and attribute values.
std::string html_escape(const std::string& text);
// A relative link with every byte but unreserved ones and '/' percent-encoded.
std::string percent_encode_path(const std::string& rel);

// The model folders under `root` (absolute), each as its entry file's path,
// sorted by the path relative to root; folders under `skip` (the output
// folder when it lies inside root) are left out.
std::vector<std::string> find_model_entries(const std::string& root, const std::string& skip);

}  // namespace tessaro
