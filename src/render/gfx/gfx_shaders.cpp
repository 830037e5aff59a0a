#include "render/gfx/gfx_renderers.h"

namespace tessaro {

// The corner is scaled to the quad's full size, then turned in the quad's
// plane, then laid along the camera's axes in world space after the model
// matrix, so the model matrix never changes a particle's size.
const char* const PARTICLE_VERT = R"(#version 330 core
uniform mat4 m_proj;
uniform mat4 m_view;
uniform mat4 m_model;
uniform vec3 cam_right;
uniform vec3 cam_up;
in vec3 in_center;
in vec2 in_corner;
in vec2 in_size;
in float in_rot;
in vec4 in_color;
out vec2 v_uv;
out vec4 v_color;
void main() {
    vec2 s = in_corner * in_size;
    float cr = cos(in_rot);
    float sr = sin(in_rot);
    vec2 c = vec2(s.x * cr - s.y * sr, s.x * sr + s.y * cr);
    vec3 offset = cam_right * c.x + cam_up * c.y;
    vec4 world = m_model * vec4(in_center, 1.0) + vec4(offset, 0.0);
    v_uv = in_corner + vec2(0.5, 0.5);
    v_color = in_color;
    gl_Position = m_proj * m_view * world;
}
)";

const char* const GFXMESH_VERT = R"(#version 330 core
uniform mat4 m_proj;
uniform mat4 m_view;
uniform mat4 m_model;
in vec3 in_pos;
in vec2 in_uv;
in vec4 in_color;
out vec2 v_uv;
out vec4 v_color;
void main() {
    v_uv = in_uv;
    v_color = in_color;
    gl_Position = m_proj * m_view * m_model * vec4(in_pos, 1.0);
}
)";

// Sprites are not premultiplied: discarding the nearly transparent texels
// removes their dark fringe; the blend function alone decides between
// additive and alpha blending.
const char* const PARTICLE_FRAG = R"(#version 330 core
uniform sampler2D tex;
uniform int use_tex;
in vec2 v_uv;
in vec4 v_color;
out vec4 f_color;
void main() {
    vec4 t = use_tex == 1 ? texture(tex, v_uv) : vec4(1.0);
    vec4 c = t * v_color;
    if (c.a < 0.003) discard;
    f_color = c;
}
)";

const char* const GFXMESH_FRAG = PARTICLE_FRAG;

}  // namespace tessaro
