#include "lib/sidecar_process.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

using namespace mokrel;

namespace {
std::string drained(std::FILE* f) {
  std::rewind(f);
  std::string s;
  char buf[256];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  return s;
}
}  // namespace

TEST(SidecarOutput, PrefixesEachLineAndRepairsUtf8) {
  int out[2], errp[2];
  ASSERT_EQ(::pipe(out), 0);
  ASSERT_EQ(::pipe(errp), 0);
  std::string o = "ready\npartial", e = "bad \xFF byte\n";
  ASSERT_EQ(::write(out[1], o.data(), o.size()), static_cast<ssize_t>(o.size()));
  ASSERT_EQ(::write(errp[1], e.data(), e.size()), static_cast<ssize_t>(e.size()));
  ::close(out[1]);
  ::close(errp[1]);
  std::FILE* fo = std::tmpfile();
  std::FILE* fe = std::tmpfile();
  forward_sidecar_output(out[0], errp[0], fo, fe);
  EXPECT_EQ(drained(fo), "[sidecar] ready\n[sidecar] partial\n");
  EXPECT_EQ(drained(fe), "[sidecar:err] bad \xEF\xBF\xBD byte\n");
  std::fclose(fo);
  std::fclose(fe);
}

TEST(SidecarOutput, EnvironmentAndExitRendering) {
  auto env = sidecar_env({"/d/app/mokrel.db", "/d/app/settings.json", "/d/mokrel"}, "vintor");
  ASSERT_EQ(env.size(), 4u);
  EXPECT_EQ(env[0], std::make_pair(std::string("MOKREL_DB_PATH"), std::string("/d/app/mokrel.db")));
  EXPECT_EQ(env[1].first, "MOKREL_SETTINGS_PATH");
  EXPECT_EQ(env[2], std::make_pair(std::string("MOKREL_MEDIA_DIR"), std::string("/d/mokrel")));
  EXPECT_EQ(env[3], std::make_pair(std::string("MOKREL_GSI_TOKEN"), std::string("vintor")));
  EXPECT_EQ(describe_exit({3, std::nullopt}), "code 3, signal none");
  EXPECT_EQ(describe_exit({std::nullopt, 9}), "code none, signal 9");
}
