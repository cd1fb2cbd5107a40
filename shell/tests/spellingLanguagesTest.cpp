/*
 * Checks which spelling dictionaries are chosen for a user's list of languages, and how the files
 * of a folder become the list to choose from.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "app/spellingLanguages.h"

namespace {

struct Case {
  const char* what;
  QStringList userLanguages;
  QStringList available;
  QStringList expected;
};

TEST(SpellingLanguages, ChoosesTheDictionariesOfTheUsersLanguages) {
  const QStringList english{"en-GB", "en-US"};
  const QStringList withGerman{"de-DE", "en-GB", "en-US"};
  // Results follow the user's order without repeats: en-AU, en-Latn-AU and en all lead to en-US,
  // which appears once. A bare "en" after en-GB adds nothing, while en-GB and en-US named together
  // give both. The fallback is en-US alone, so fr-FR with just en-GB available gives an empty
  // list.
  const Case cases[] = {
      {"exact dictionary", {"en-GB", "en"}, english, {"en-GB"}},
      {"American English", {"en-US", "en-Latn-US", "en"}, english, {"en-US"}},
      {"a region without a dictionary of its own", {"en-AU", "en-Latn-AU", "en"}, english, {"en-US"}},
      {"language alone", {"de"}, withGerman, {"de-DE"}},
      {"script left out", {"de-Latn-DE"}, withGerman, {"de-DE"}},
      {"POSIX form", {"de_DE.UTF-8@euro"}, withGerman, {"de-DE"}},
      {"case", {"EN-gb"}, english, {"en-GB"}},
      {"several languages, in order", {"de-AT", "en-GB"}, withGerman, {"de-DE", "en-GB"}},
      {"two regions the user both asked for", {"en-GB", "en-US"}, english, {"en-GB", "en-US"}},
      {"unsupported language falls back", {"fr-FR", "fr"}, english, {"en-US"}},
      {"C locale falls back", {"C"}, english, {"en-US"}},
      {"no languages at all falls back", {}, english, {"en-US"}},
      {"no American English to fall back on", {"fr-FR"}, {"en-GB"}, {}},
      {"no dictionaries", {"en-US"}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(zelto::spellingLanguages(c.userLanguages, c.available), c.expected);
  }
}

TEST(SpellingLanguages, ListsTheDictionariesOfAFolder) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  // The files are empty, so the name alone decides: .dic and .txt are left out. en-US is created
  // first but expected second, which pins the sorted order.
  for (const char* name : {"en-US.bdic", "de-DE.bdic", "en-US.dic", "notes.txt"}) {
    QFile file(folder.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  EXPECT_EQ(zelto::dictionariesIn(folder.path()), QStringList({"de-DE", "en-US"}));
  EXPECT_EQ(zelto::dictionariesIn(folder.filePath("missing")), QStringList());
  EXPECT_EQ(zelto::dictionariesIn(QString()), QStringList());
}

}  // namespace
