// kelvor conformance's fixtures: the bundled ones are compiled in, byte for
// byte those of examples/, and --examples DIR reads a user's folder instead.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "run_tool.h"

namespace {

namespace fs = std::filesystem;
using tool_test::example;
using tool_test::run_tool;
using tool_test::tool_run;

// A copy of examples/ in a fresh folder, removed at the end of the test.
struct examples_copy {
  fs::path dir;
  examples_copy() {
    char name[] = "/tmp/kelvor-examples-XXXXXX";
    dir = ::mkdtemp(name);
    for (const char *client : {"jellyfin", "alldebrid"})
      fs::copy(example(client), dir / client, fs::copy_options::recursive);
  }
  ~examples_copy() { fs::remove_all(dir); }
  void write(const std::string &name, const std::string &text) const {
    std::ofstream(dir / name, std::ios::binary | std::ios::trunc) << text;
  }
};

TEST(ConformanceFixtures, BundledAreTheFilesOfExamples) {
  tool_run bundled = run_tool({"conformance"});
  tool_run files = run_tool({"conformance", "--examples", example("")});
  EXPECT_EQ(bundled.status, 0) << bundled.out << bundled.err;
  EXPECT_EQ(bundled.out, files.out);
  EXPECT_EQ(files.status, 0);
  // The help names no folder of the build machine.
  std::string source_examples = example("");
  source_examples.pop_back();
  tool_run help = run_tool({"conformance", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.find(source_examples), std::string::npos) << help.out;
}

TEST(ConformanceFixtures, ExamplesFolderReplacesTheBundledOnes) {
  examples_copy copy;
  // A service that refuses everything fails AllDebrid's checks; Jellyfin's
  // files are untouched and still pass.
  copy.write("alldebrid/routes.json", "{\"*\":{\"code\":401}}");
  tool_run r = run_tool({"conformance", "--examples", copy.dir.string()});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  size_t second = r.out.find("kelvor conformance v1: ALLDEBRID");
  ASSERT_NE(second, std::string::npos) << r.out;
  EXPECT_NE(r.out.rfind("PASS: 0 failures", second), std::string::npos);
  EXPECT_NE(r.out.find("FAIL C3   validate OK with the fixture transport", second),
            std::string::npos)
      << r.out;

  // Optional files may be missing (those checks are skipped); required ones
  // may not.
  fs::remove(copy.dir / "alldebrid/config.json");
  fs::copy_file(example("alldebrid/routes.json"), copy.dir / "alldebrid/routes.json",
                fs::copy_options::overwrite_existing);
  tool_run no_config =
      run_tool({"conformance", "--handler", "alldebrid", "--examples", copy.dir.string()});
  EXPECT_EQ(no_config.status, 0) << no_config.out << no_config.err;
  EXPECT_NE(no_config.out.find("SKIP C10"), std::string::npos) << no_config.out;

  fs::remove(copy.dir / "jellyfin/settings.json");
  tool_run missing = run_tool({"conformance", "--examples", copy.dir.string()});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "kelvor: cannot read the fixture " +
                             (copy.dir / "jellyfin/settings.json").string() + "\n");
}

}  // namespace
