/*
 * Tests the command-line switches handed to the browser engine: which features are turned off,
 * when drawing falls back to software and when the sandbox is dropped. Drawing and sandbox are
 * each decided by a small function from a folder path or a user id, and the result is then passed
 * to engineFlags, which builds the final string. Testing the decisions apart from the string needs
 * neither a real GPU nor root.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QList>
#include <QTemporaryDir>

#include "app/engineFlags.h"

namespace {

TEST(EngineFlags, TurnsOffUnusedFeaturesAndLetsTheUsersSwitchesWin) {
  const QByteArray plain = zelto::engineFlags("");
  // Splitting at spaces compares whole switches, so a longer switch with the same beginning does
  // not count.
  for (const char* flag : {"--disable-speech-api", "--disable-3d-apis", "--renderer-process-limit=1"})
    EXPECT_TRUE(plain.split(' ').contains(flag)) << flag;
  EXPECT_FALSE(plain.endsWith(' '));

  // The engine keeps the last value of a repeated switch, so the user's come after ours.
  const QByteArray withUser = zelto::engineFlags("  --disable-features=Foo --enable-logging ");
  // The user's text is trimmed at both ends and joined with a single space.
  EXPECT_TRUE(withUser.startsWith(plain + ' '));
  EXPECT_TRUE(withUser.endsWith("--disable-features=Foo --enable-logging"));
}

TEST(EngineFlags, DrawsInSoftwareOnlyWithoutAGpuRenderNode) {
  QTemporaryDir dri;
  ASSERT_TRUE(dri.isValid());
  // A folder that does not exist is treated like one without a render node.
  EXPECT_EQ(zelto::drawingFor(dri.path() + "/missing"), zelto::Drawing::Software);
  // Empty ordinary files are enough, as the decision goes by the name: card0 alone still means
  // software, and renderD128 beside it means GPU.
  QFile card(dri.filePath("card0"));
  ASSERT_TRUE(card.open(QIODevice::WriteOnly));
  EXPECT_EQ(zelto::drawingFor(dri.path()), zelto::Drawing::Software);  // a display card alone
  QFile render(dri.filePath("renderD128"));
  ASSERT_TRUE(render.open(QIODevice::WriteOnly));
  EXPECT_EQ(zelto::drawingFor(dri.path()), zelto::Drawing::Gpu);

  EXPECT_TRUE(zelto::engineFlags("", zelto::Drawing::Software).split(' ').contains("--disable-gpu"));
  EXPECT_FALSE(zelto::engineFlags("", zelto::Drawing::Gpu).split(' ').contains("--disable-gpu"));
}

TEST(EngineFlags, TurnsTheSandboxOffOnlyForRoot) {
  EXPECT_EQ(zelto::sandboxFor(0), zelto::Sandbox::Off);
  // User id 0 is the only one that loses the sandbox; 65534, commonly the nobody user, keeps it.
  for (unsigned uid : {1u, 1000u, 65534u}) EXPECT_EQ(zelto::sandboxFor(uid), zelto::Sandbox::On) << uid;
  const auto has = [](const QByteArray& flags) { return flags.split(' ').contains("--no-sandbox"); };
  EXPECT_TRUE(has(zelto::engineFlags("", zelto::Drawing::Gpu, zelto::Sandbox::Off)));
  EXPECT_FALSE(has(zelto::engineFlags("", zelto::Drawing::Gpu, zelto::Sandbox::On)));
  // Left out, the sandbox argument must default to on.
  EXPECT_FALSE(has(zelto::engineFlags("")));
}

}  // namespace
