// One picture of a model without a window: loaded as the window loads it,
// framed as the window frames it and drawn by the window's model passes
// into an offscreen target.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "headless/offscreen.h"

namespace tessaro {

class GfxMeshRenderer;
class ParticleRenderer;
class Program;
struct Model;

struct StillOptions {
  int width = 1280;
  int height = 800;
  // The clip to pose, by action name; empty: the start action the window
  // chooses.
  std::string action;
  // The frame of the clip (wrapping as the animator wraps); absent: 0.
  std::optional<long long> frame;
  // The camera's yaw and pitch in degrees (the window's 180, 78 when absent).
  std::optional<std::pair<double, double>> angles;
  // The model's effects as the window draws them: always-on ones prewarmed
  // 0.8 s, the action's event effects advanced to frame / fps seconds in
  // steps of 1/30 s.
  bool effects = true;
};

// What a picture shows, for the contact sheet.
struct StillInfo {
  std::string model_name;  // the entry file's name without its extension
  size_t meshes = 0, vertices = 0, triangles = 0, bones = 0, actions = 0;
  std::string action;  // the action posed, "" for none
  // Every file the model's load read (entry, configuration, manifest,
  // mesh, skeleton, clips, textures, and the effect documents when effects
  // are drawn; not the effects' sprites), for deciding whether a picture is
  // still up to date.
  std::vector<std::string> files_read;
};

struct Still {
  RgbaImage image;
  StillInfo info;
};

// Draws models with the programs it owns. Needs a current context for its
// whole life, the same on every call.
class StillRenderer {
 public:
  StillRenderer();
  ~StillRenderer();
  StillRenderer(const StillRenderer&) = delete;
  StillRenderer& operator=(const StillRenderer&) = delete;

  // Loads and draws `model_path`. Throws what load_model throws for a model
  // that cannot be opened, std::invalid_argument for an action name the
  // model lacks, std::runtime_error for a GL failure.
  Still render(const std::string& model_path, const StillOptions& options);

  // After loading: (what is pictured, the clip's frame count and frame
  // rate, 0 and 0 without a clip) -> how many frames to draw.
  using PlanFn = std::function<int(const StillInfo&, double frames, double fps)>;
  // Each drawn frame, in order.
  using TakeFn = std::function<void(int index, RgbaImage&& image)>;
  // A sequence: frame 0 as render() draws it, then frame i on clip frame
  // first + i (wrapping) with the effects advanced 1/fps s a frame. Throws
  // as render() does.
  StillInfo render_frames(const std::string& model_path, const StillOptions& options, const PlanFn& plan,
                          const TakeFn& take);

 private:
  std::unique_ptr<Program> prog_, skin_prog_;
  int skin_len_ = 0;
  // Null when they cannot be built: effects are then left out.
  std::unique_ptr<ParticleRenderer> particles_;
  std::unique_ptr<GfxMeshRenderer> meshes_;
};

// The files a model's load read, in a stable order without repeats.
std::vector<std::string> files_read_by(const Model& model);

}  // namespace tessaro
