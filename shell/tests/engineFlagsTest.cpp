#include <gtest/gtest.h>

#include <QList>

#include "engineFlags.h"

namespace {

TEST(EngineFlags, TurnsOffUnusedFeaturesAndLetsTheUsersSwitchesWin) {
  const QByteArray plain = zelto::engineFlags("");
  for (const char* flag : {"--disable-speech-api", "--disable-3d-apis", "--renderer-process-limit=1"})
    EXPECT_TRUE(plain.split(' ').contains(flag)) << flag;
  EXPECT_FALSE(plain.endsWith(' '));

  // The engine keeps the last value of a repeated switch, so the user's come after ours.
  const QByteArray withUser = zelto::engineFlags("  --disable-features=Foo --enable-logging ");
  EXPECT_TRUE(withUser.startsWith(plain + ' '));
  EXPECT_TRUE(withUser.endsWith("--disable-features=Foo --enable-logging"));
}

}  // namespace
