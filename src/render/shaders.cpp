/*
 * Builds the viewer's OpenGL programs from embedded GLSL text and writes their uniforms. The
 * Program constructor compiles the two stages, links them and keeps just the program object, so an
 * object that exists after construction from sources is ready to draw with. Setters go through
 * use() and then the location cache in uniform(), which leaves this program current in the context
 * afterwards. release() returns an object to its empty state; the destructor, move assignment and
 * the failed-link path rely on it.
 */
#include "render/shaders.h"

#include <stdexcept>
#include <string>
#include <utility>

#include "scene/animator.h"

namespace tessaro {

// Normals go to view space through the upper-left 3x3 of view * model (no
// inverse transpose: the viewer's matrices are rotations and uniform scales).
const char* const MESH_VERT = R"(#version 330 core
uniform mat4 m_proj;
uniform mat4 m_view;
uniform mat4 m_model;
in vec3 in_position;
in vec3 in_normal;
in vec2 in_uv;
out vec3 v_normal;
out vec2 v_uv;
void main() {
    mat4 mv = m_view * m_model;
    v_normal = normalize(mat3(mv) * in_normal);
    v_uv = in_uv;
    gl_Position = m_proj * mv * vec4(in_position, 1.0);
}
)";

// Linear blend of four palette matrices; weights are used as given (a sum
// below 1 scales the vertex toward the origin). The palette holds MAX_BONES
// matrices.
const std::string SKIN_VERT_SOURCE = std::string(R"(#version 330 core
uniform mat4 m_proj;
uniform mat4 m_view;
uniform mat4 m_model;
uniform mat4 skin[)") + std::to_string(MAX_BONES) +
                                     R"(];
in vec3 in_position;
in vec3 in_normal;
in vec2 in_uv;
in ivec4 in_bones;
in vec4 in_weights;
out vec3 v_normal;
out vec2 v_uv;
void main() {
    mat4 s = skin[in_bones.x] * in_weights.x + skin[in_bones.y] * in_weights.y
           + skin[in_bones.z] * in_weights.z + skin[in_bones.w] * in_weights.w;
    mat4 mv = m_view * m_model;
    v_normal = normalize(mat3(mv) * (mat3(s) * in_normal));
    v_uv = in_uv;
    gl_Position = m_proj * mv * s * vec4(in_position, 1.0);
}
)";
// Points into the buffer of SKIN_VERT_SOURCE, so that string must stay defined above this line:
// globals of one source file are initialized in order of definition. The string is built at
// startup, so another file's global initializer must not count on this pointer being set.
const char* const SKIN_VERT = SKIN_VERT_SOURCE.c_str();

// Light comes from the camera; both sides of a face are lit alike. The
// texture's alpha never reaches the output: opacity is mat_alpha alone.
const char* const MESH_FRAG = R"(#version 330 core
uniform sampler2D tex;
uniform int use_tex;
uniform vec3 base_color;
uniform float mat_alpha;
in vec3 v_normal;
in vec2 v_uv;
out vec4 f_color;
void main() {
    vec4 albedo = (use_tex == 1) ? texture(tex, v_uv) : vec4(base_color, 1.0);
    float ndl = abs(dot(normalize(v_normal), vec3(0.0, 0.0, 1.0)));
    float shade = min(1.0, 0.92 + 0.12 * ndl);
    float rim = pow(1.0 - ndl, 3.0) * 0.10;
    f_color = vec4(min(albedo.rgb * shade + vec3(rim), vec3(1.0)), mat_alpha);
}
)";

const char* const LINE_VERT = R"(#version 330 core
uniform mat4 m_proj;
uniform mat4 m_view;
uniform mat4 m_model;
in vec3 in_position;
in vec3 in_color;
out vec3 v_color;
void main() {
    v_color = in_color;
    gl_Position = m_proj * m_view * m_model * vec4(in_position, 1.0);
}
)";

const char* const LINE_FRAG = R"(#version 330 core
in vec3 v_color;
out vec4 f_color;
void main() {
    f_color = vec4(v_color, 1.0);
}
)";

namespace {

// The length GL reports includes the terminating NUL, so the buffer has room for it and the loop
// below strips it together with trailing newlines. A length of 0 gives an empty string.
std::string shader_log(GLuint shader) {
  GLint len = 0;
  glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &len);
  std::string log(size_t(len > 0 ? len : 0), '\0');
  if (len > 0) glGetShaderInfoLog(shader, len, nullptr, log.data());
  while (!log.empty() && (log.back() == '\0' || log.back() == '\n')) log.pop_back();
  return log;
}

// Returns a compiled shader that the caller must delete. On failure nothing is left for the caller
// to free.
GLuint compile(GLenum kind, const char* src) {
  GLuint s = glCreateShader(kind);
  if (!s) throw std::runtime_error("glCreateShader failed");
  glShaderSource(s, 1, &src, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    // The log has to be read before the shader is deleted, because it goes away with the object.
    std::string log = shader_log(s);
    glDeleteShader(s);
    throw std::runtime_error(std::string(kind == GL_VERTEX_SHADER ? "vertex" : "fragment") +
                             " shader: " + log);
  }
  return s;
}

}  // namespace

Program::Program(const char* vertex_src, const char* fragment_src) {
  GLuint vs = compile(GL_VERTEX_SHADER, vertex_src);
  GLuint fs = 0;
  // The vertex shader is held by a plain local here, so a throw from the second compile would leak
  // it without this handler.
  try {
    fs = compile(GL_FRAGMENT_SHADER, fragment_src);
  } catch (...) {
    glDeleteShader(vs);
    throw;
  }
  id_ = glCreateProgram();
  glAttachShader(id_, vs);
  glAttachShader(id_, fs);
  // A fragment output binding takes effect at the next link, so this must come before
  // glLinkProgram.
  glBindFragDataLocation(id_, 0, "f_color");
  glLinkProgram(id_);
  // A shader marked for deletion lives on while it is attached, so detaching first lets the
  // deletes below free it. The linked program no longer needs the shader objects.
  glDetachShader(id_, vs);
  glDetachShader(id_, fs);
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(id_, GL_LINK_STATUS, &ok);
  if (!ok) {
    GLint len = 0;
    glGetProgramiv(id_, GL_INFO_LOG_LENGTH, &len);
    std::string log(size_t(len > 0 ? len : 0), '\0');
    if (len > 0) glGetProgramInfoLog(id_, len, nullptr, log.data());
    // The destructor does not run for an object whose constructor throws, so the program is freed
    // here, after its log has been copied out.
    release();
    throw std::runtime_error("link: " + log);
  }
}

// The source is left with id 0, so its destructor deletes nothing.
Program::Program(Program&& o) noexcept : id_(std::exchange(o.id_, 0)), locations_(std::move(o.locations_)) {}

Program& Program::operator=(Program&& o) noexcept {
  // Without this check a self-assignment would delete the program it is meant to keep.
  if (this != &o) {
    release();
    id_ = std::exchange(o.id_, 0);
    locations_ = std::move(o.locations_);
  }
  return *this;
}

Program::~Program() { release(); }

// Can be called repeatedly, since the id is 0 after the first call. The cached locations belong to
// the deleted program and must go with it.
void Program::release() {
  if (id_) glDeleteProgram(id_);
  id_ = 0;
  locations_.clear();
}

void Program::use() const { glUseProgram(id_); }

GLint Program::uniform(const char* name) const {
  auto it = locations_.find(name);
  if (it != locations_.end()) return it->second;
  GLint loc = glGetUniformLocation(id_, name);
  // A result of -1 is cached as well, so a name the program lacks also costs a single query.
  locations_.emplace(name, loc);
  return loc;
}

GLint Program::attribute(const char* name) const { return glGetAttribLocation(id_, name); }

int Program::uniform_array_length(const char* name) const {
  GLint count = 0;
  glGetProgramiv(id_, GL_ACTIVE_UNIFORMS, &count);
  std::string want = name;
  // OpenGL reports an array uniform under the name of its first element, so a request for "skin"
  // has to match "skin[0]" too.
  std::string want_array = want + "[0]";
  char buf[256];
  for (GLint i = 0; i < count; ++i) {
    GLsizei len = 0;
    GLint size = 0;
    GLenum type = 0;
    glGetActiveUniform(id_, GLuint(i), sizeof buf, &len, &size, &type, buf);
    std::string got(buf, size_t(len));
    if (got == want || got == want_array) return size;
  }
  return 0;
}

void Program::set_mat4(const char* name, const std::array<float, 16>& m) const {
  use();
  glUniformMatrix4fv(uniform(name), 1, GL_FALSE, m.data());
}

// m must point to 16 * count floats, already column after column, since GL_FALSE tells OpenGL not
// to transpose.
void Program::set_mat4_array(const char* name, const float* m, int count) const {
  use();
  glUniformMatrix4fv(uniform(name), count, GL_FALSE, m);
}

void Program::set_int(const char* name, int v) const {
  use();
  glUniform1i(uniform(name), v);
}

void Program::set_float(const char* name, float v) const {
  use();
  glUniform1f(uniform(name), v);
}

void Program::set_vec3(const char* name, float x, float y, float z) const {
  use();
  glUniform3f(uniform(name), x, y, z);
}

}  // namespace tessaro
