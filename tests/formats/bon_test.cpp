/*
 * Builds skeleton files in memory with the support writer, reads them back with the BON loader and
 * compares bones, matrices and hooks with values worked out by hand. Tests of the bone chain start
 * from a fresh chain_desc, alter a part of it and send it through parse, which writes and loads in
 * one step. The BonType5 tests put hook records after random bytes, first straight into
 * parse_type5_hooks and then through the loader. Broken input must end in FormatError, while a
 * type 5 tail with no matching hooks gives an empty list.
 */
#include "formats/bon.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "formats/error.h"
#include "formats/pw_str.h"
#include "support/anim_writer.h"
#include "support/scratch.h"
#include "support/writer.h"

namespace tessaro {
namespace {

using namespace tessaro::testing;

void expect_near(const Matrix& a, const Matrix& b, double tol = 1e-6) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(a(r, c), b(r, c), tol) << "entry " << r << "," << c;
}

// A quarter turn about Z in column-vector form: (1, 0, 0) goes to (0, 1, 0). It is not symmetric,
// so a transposed read gives the opposite turn and the comparison notices.
Matrix rot_z90() { return Matrix({{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}); }

Skeleton parse(const BonDesc& d) {
  std::string bytes = write_bon(d);
  return BON_Loader(bytes, "x.bon").parse();
}

BonBoneDesc bone(const std::string& name, uint32_t flag, int32_t parent,
                 const Matrix& m1 = Matrix::identity()) {
  BonBoneDesc b;
  b.name = name;
  b.flag = flag;
  b.parent = parent;
  b.m1 = stored_matrix(m1);
  return b;
}

BonHookDesc hook(const std::string& name, int32_t a, int32_t bone, const Matrix& m = Matrix::identity()) {
  return {name, a, bone, stored_matrix(m)};
}

// Bones 0, 1 and 2 form one chain, and the hooks hang from no bone (-1), the last bone (2) and one
// index past it (3). The root's factors do not commute: T * R keeps the origin at (1, 2, 3), while
// R * T would move it to (-2, 1, 3), so a swapped order shows.
BonDesc chain_desc() {
  BonDesc d;
  d.type = 6;
  d.fps = 30;
  d.bones = {bone("root", 0, -1, Matrix::Translation(Vector(1, 2, 3)) * rot_z90()),
             bone("mirror", 2, 0),  // identity matrix 1, mirrored X
             bone("child", 0, 1, Matrix::Translation(Vector(0, 1, 0)))};
  link_children(d);
  d.hooks = {hook("HH_model", 7, -1), hook("HH_child", 0, 2, Matrix::Translation(Vector(0, 0, 5))),
             hook("HH_beyond", 0, 3)};
  return d;
}

TEST(Bon, ReadsBonesMatricesMirrorAndHooks) {
  BonDesc d = chain_desc();
  // A second matrix unlike the first shows that it lands in m2raw, and that glob, whose expected
  // values below leave it out, does not depend on it.
  d.bones[1].m2 = stored_matrix(Matrix::Translation(Vector(9, 8, 7)));
  Skeleton sk = parse(d);
  EXPECT_EQ(sk.name, "x.bon");
  EXPECT_EQ(sk.bon_type, 6u);
  EXPECT_EQ(sk.fps, 30);
  ASSERT_EQ(sk.bones.size(), 3u);
  EXPECT_EQ(sk.bones[0].children, std::vector<uint32_t>({1}));
  EXPECT_EQ(sk.bones[1].m2raw, stored_matrix(Matrix::Translation(Vector(9, 8, 7))));

  // The root's glob is its stored matrix; stored rows of a row-vector matrix
  // come out transposed into the column-vector convention.
  const Matrix root = Matrix::Translation(Vector(1, 2, 3)) * rot_z90();
  expect_near(sk.bones[0].glob, root);
  EXPECT_EQ(sk.bones[0].local(0, 3), 1.0);

  // Flag 2 on an identity matrix: the first column becomes (-1, 0, 0), the
  // child inherits the flip; `local` keeps the unflipped matrix.
  const Matrix flip({{-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}});
  EXPECT_EQ(sk.bones[1].local, Matrix::identity());
  expect_near(sk.bones[1].glob, root * flip);
  // The child's origin by hand: the flip leaves (0, 1, 0) alone, the quarter turn makes it (-1, 0,
  // 0) and the root's offset brings it to (0, 2, 3).
  expect_near(sk.bones[2].glob, root * flip * Matrix::Translation(Vector(0, 1, 0)));
  // The change of basis wraps the whole product, so inner P_inv * P pairs cancel and converted
  // matrices can still be chained, as the HH_child check below does.
  for (const Bone& b : sk.bones) expect_near(b.matrix_local, world_P() * b.glob * world_P_inv());

  ASSERT_EQ(sk.hooks.size(), 3u);
  EXPECT_EQ(sk.hooks[0].a, 7);
  ASSERT_TRUE(sk.hooks[0].world.has_value());
  expect_near(*sk.hooks[0].world, Matrix::identity());
  ASSERT_TRUE(sk.hooks[1].world.has_value());
  expect_near(*sk.hooks[1].world,
              sk.bones[2].matrix_local * to_viewer_basis(Matrix::Translation(Vector(0, 0, 5))));
  EXPECT_EQ(sk.hooks[2].name, "HH_beyond");
  EXPECT_FALSE(sk.hooks[2].world.has_value());  // bone index == number of bones
}

TEST(Bon, RejectsParentsThatAreNotEarlierBones) {
  // For bone 1 these are itself, a later bone, a negative other than the root mark and an index
  // past the end.
  for (int32_t parent : {1, 2, -2, 100}) {
    BonDesc d = chain_desc();
    d.bones[1].parent = parent;
    try {
      parse(d);
      ADD_FAILURE() << "parent " << parent << " accepted";
    } catch (const FormatError& e) {
      EXPECT_NE(std::string(e.what()).find("parent " + std::to_string(parent)), std::string::npos)
          << e.what();
    }
  }
}

TEST(Bon, TruncatedOrHostileFilesFailWithFormatError) {
  const std::string good = write_bon(chain_desc());
  for (size_t n = 0; n < good.size(); ++n)
    EXPECT_THROW(BON_Loader(good.substr(0, n)).parse(), FormatError) << "prefix of " << n << " bytes";

  struct Case {
    const char* what;
    BonDesc d;
    const char* message;
  };
  BonDesc many_bones = chain_desc();
  // The counts are written without the records to match, so the loader has to refuse them with the
  // count in its message; 0xFFFFFFFF must print as 4294967295, not as -1.
  many_bones.bone_count_override = 0x7FFFFFFF;
  BonDesc many_hooks = chain_desc();
  many_hooks.hook_count_override = 0xFFFFFFFF;
  BonDesc many_children = chain_desc();
  many_children.bones[2].children.assign(1, 0);
  std::string bytes = write_bon(many_children);
  Case cases[] = {{"bones", many_bones, "2147483647 bones"}, {"hooks", many_hooks, "4294967295 hooks"}};
  for (auto& c : cases) {
    try {
      parse(c.d);
      ADD_FAILURE() << c.what;
    } catch (const FormatError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  // A child count of 2^32 - 1 in the last bone record.
  const size_t count_at = bytes.find(std::string("child", 5)) + 5 + 12;
  // The first match of the name is the bone, since HH_child comes later in the file. All four
  // bytes are FF, so byte order does not matter here.
  bytes.replace(count_at, 4, std::string(4, '\xFF'));
  EXPECT_THROW(BON_Loader(bytes).parse(), FormatError);
}

std::string noise(size_t n, uint32_t seed) {
  std::mt19937 g(seed);
  std::string s(n, '\0');
  for (char& c : s) c = char(g() & 0xFF);
  return s;
}

std::array<float, 16> numbered() {
  std::array<float, 16> f;
  for (int i = 0; i < 16; ++i) f[size_t(i)] = float(i) + 0.5f;
  return f;
}

TEST(BonType5, FindsTheHooksThatEndTheTail) {
  const std::string a = type5_hook_record("HH_aaa", 11, 3, numbered()),
                    b = type5_hook_record("CC_bbb", -4, -1);
  // A record is a 4-byte length, the name (6 bytes here), two 4-byte integers and 16 floats: 4 + 6
  // + 8 + 64 = 82 bytes.
  ASSERT_EQ(a.size() + b.size(), 2u * (4 + 6 + 8 + 64));
  std::string tail = noise(1000 - a.size() - b.size(), 1) + a + b;
  std::vector<Hook> hooks = parse_type5_hooks(tail, 2);
  ASSERT_EQ(hooks.size(), 2u);
  EXPECT_EQ(hooks[0].name, "HH_aaa");
  EXPECT_EQ(hooks[0].a, 11);
  EXPECT_EQ(hooks[0].bone, 3);
  EXPECT_EQ(hooks[0].matrix, numbered());
  EXPECT_EQ(hooks[1].name, "CC_bbb");
  EXPECT_EQ(hooks[1].bone, -1);
  EXPECT_FALSE(hooks[0].world.has_value());

  // Three valid records: from the first, two records end before the tail's
  // end, so only the start at the second one matches.
  const std::string c = type5_hook_record(utf8_to_gbk("  挂点 "), 0, 1);
  hooks = parse_type5_hooks(noise(50, 2) + a + b + c, 2);
  ASSERT_EQ(hooks.size(), 2u);
  EXPECT_EQ(hooks[0].name, "CC_bbb");
  EXPECT_EQ(hooks[1].name, "挂点");  // GBK decoded, white space trimmed

  struct Case {
    const char* what;
    std::string tail;
    int64_t nh;
  };
  Case none[] = {
      {"65-byte name", type5_hook_record(std::string(65, 'n'), 0, 0), 1},
      {"64 bytes is the limit", type5_hook_record(std::string(64, 'n'), 0, 0), 2},
      {"control byte",
       type5_hook_record("HH\x1f"
                         "x",
                         0, 0),
       1},
      {"DEL byte",
       type5_hook_record("HH\x7f"
                         "x",
                         0, 0),
       1},
      {"NUL byte", type5_hook_record(std::string("HH\0x", 4), 0, 0), 1},
      {"one byte short", a.substr(0, a.size() - 1), 1},
      {"one byte over", a + "z", 1},
      {"no hooks asked", a, 0},
      {"negative count", a, -1},
      {"empty tail", "", 1},
      {"more hooks than fit", a + b, 3},
  };
  for (auto& k : none) EXPECT_TRUE(parse_type5_hooks(k.tail, k.nh).empty()) << k.what;
  // The same 64-byte name passes when one hook is asked for, so the case above fails on the count
  // alone.
  EXPECT_EQ(parse_type5_hooks(type5_hook_record(std::string(64, 'n'), 0, 0), 1).size(), 1u);
}

TEST(BonType5, LoaderSearchesTheTailAfterTheBones) {
  BonDesc d = chain_desc();
  d.type = 5;
  d.type5_block = noise(300, 3);
  Skeleton sk = parse(d);
  ASSERT_EQ(sk.hooks.size(), 3u);
  EXPECT_EQ(sk.hooks[1].name, "HH_child");
  ASSERT_TRUE(sk.hooks[1].world.has_value());
  EXPECT_FALSE(sk.hooks[2].world.has_value());

  // One name over the limit loses all three hooks: the search wants an unbroken run up to the
  // tail's end.
  d.type5_raw_names = {"", std::string(65, 'x'), ""};
  EXPECT_TRUE(parse(d).hooks.empty());  // not a failure
}

TEST(Bon, LoadSkeletonReadsAFileAndNamesIt) {
  const std::string dir = scratch_dir("bon");
  const std::string path = write_file(dir + "/骨骼.bon", write_bon(figure_skeleton()));
  EXPECT_EQ(load_skeleton(path).name, path);
  Skeleton sk = load_skeleton(path, "figure");
  EXPECT_EQ(sk.name, "figure");
  EXPECT_EQ(sk.bones.size(), figure_bips().size() + 1);
  // The figure's init matrices undo the rest pose.
  for (const Bone& b : sk.bones) expect_near(b.glob * matrix_from_flat(b.m2raw), Matrix::identity());
  EXPECT_THROW(load_skeleton(dir + "/missing.bon"), IoError);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tessaro
