/*
 * Finds the dictionary folder, lists the dictionaries in it, and picks those that suit the user's
 * languages. The three public functions chain: the folder feeds the listing, and the listed names
 * are the `available` ones to choose from. A missing folder gives an empty path, then an empty
 * list, then no languages, so no step needs an error path.
 */
#include "app/spellingLanguages.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>

#include <algorithm>

namespace zelto {

namespace {

constexpr QLatin1StringView kFallback("en-US");

// "de_DE.UTF-8@euro" → "de-DE"; "de-Latn-DE" → "de-DE" (the dictionaries name no script).
QString normalised(const QString& tag) {
  QString plain = tag.section(u'.', 0, 0).section(u'@', 0, 0);
  plain.replace(u'_', u'-');
  QStringList parts = plain.split(u'-', Qt::SkipEmptyParts);
  if (parts.size() >= 3 && parts[1].size() == 4) parts.removeAt(1);
  // Anything past language and region is dropped: "ca-ES-valencia" becomes "ca-ES".
  return parts.mid(0, 2).join(u'-');
}

QString languageOf(const QString& tag) { return tag.section(u'-', 0, 0); }

}  // namespace

QStringList spellingLanguages(const QStringList& userLanguages, const QStringList& available) {
  // American English first among its language's dictionaries, the rest in the order given.
  QStringList candidates = available;
  // American English has to be in front for two later steps: the same-language search takes the
  // first match, and the fallback looks at the front entry alone.
  std::stable_partition(candidates.begin(), candidates.end(), [](const QString& name) {
    return name.compare(kFallback, Qt::CaseInsensitive) == 0;
  });
  QStringList chosen;
  const auto languageChosen = [&chosen](const QString& language) {
    return std::any_of(chosen.begin(), chosen.end(), [&language](const QString& name) {
      return languageOf(name).compare(language, Qt::CaseInsensitive) == 0;
    });
  };
  for (const QString& tag : userLanguages) {
    const QString wanted = normalised(tag);
    if (wanted.isEmpty()) continue;
    const auto exact = std::find_if(candidates.begin(), candidates.end(), [&wanted](const QString& name) {
      return name.compare(wanted, Qt::CaseInsensitive) == 0;
    });
    // An exact match is added even when its language already has a dictionary, so "en-GB" and
    // "en-US" can both be chosen. The `contains` test drops repeats such as "de-DE" followed by
    // "de_DE.UTF-8".
    if (exact != candidates.end()) {
      if (!chosen.contains(*exact)) chosen << *exact;
      continue;
    }
    const QString language = languageOf(wanted);
    // With "en-GB" and "en-US" available, "en-AU" takes "en-US"; a following "en-NZ" then adds
    // nothing.
    if (languageChosen(language)) continue;
    const auto sameLanguage =
        std::find_if(candidates.begin(), candidates.end(), [&language](const QString& name) {
          return languageOf(name).compare(language, Qt::CaseInsensitive) == 0;
        });
    if (sameLanguage != candidates.end()) chosen << *sameLanguage;
  }
  if (chosen.isEmpty() && !candidates.isEmpty() &&
      candidates.front().compare(kFallback, Qt::CaseInsensitive) == 0)
    chosen << candidates.front();
  return chosen;
}

QStringList dictionariesIn(const QString& folder) {
  QStringList names;
  // An empty path would make QDir list the current directory.
  if (folder.isEmpty()) return names;
  const QFileInfoList files = QDir(folder).entryInfoList({QStringLiteral("*.bdic")}, QDir::Files, QDir::Name);
  for (const QFileInfo& file : files) names << file.completeBaseName();
  return names;
}

QString dictionaryFolder() {
  constexpr QLatin1StringView kName("qtwebengine_dictionaries");
  QStringList candidates;
  const QString fromEnvironment = qEnvironmentVariable("QTWEBENGINE_DICTIONARIES_PATH");
  // A folder named in the environment is the sole candidate: if it does not exist, the result is
  // empty and the usual places are not tried.
  if (!fromEnvironment.isEmpty()) {
    candidates << fromEnvironment;
  } else {
#ifdef Q_OS_MACOS
    candidates << QCoreApplication::applicationDirPath() + QStringLiteral("/../Resources/") + kName;
#endif
    candidates << QCoreApplication::applicationDirPath() + u'/' + kName;
    candidates << QLibraryInfo::path(QLibraryInfo::DataPath) + u'/' + kName;
  }
  for (const QString& candidate : candidates)
    if (QFileInfo(candidate).isDir()) return candidate;
  return {};
}

}  // namespace zelto
