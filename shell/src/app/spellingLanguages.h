// Which of the spelling dictionaries shipped with the app the engine checks with: those for the
// user's languages, else American English.
#pragma once

#include <QString>
#include <QStringList>

namespace zelto {

// The engine's names (the file names less ".bdic", such as "en-US") of the dictionaries in
// `available` that suit `userLanguages` (the system's languages in order of preference, such as
// QLocale::uiLanguages() gives them: "de-DE", "de-Latn-DE", "de"; "_" separators and encodings
// such as ".UTF-8" are taken too). A language's exact dictionary wins; without one, another of the
// same language is taken unless one of that language was already chosen (American English first
// for English). Nothing suits: "en-US" when it is there, else none (and spelling stays off).
QStringList spellingLanguages(const QStringList& userLanguages, const QStringList& available);

// The dictionaries in `folder`: its "*.bdic" files, less the suffix, sorted.
QStringList dictionariesIn(const QString& folder);

// Where the engine looks for its dictionaries, as it does: QTWEBENGINE_DICTIONARIES_PATH alone when
// set, else "qtwebengine_dictionaries" in the bundle's resources (macOS) or beside the program, else
// beside Qt's own data. Empty when none exists.
QString dictionaryFolder();

}  // namespace zelto
