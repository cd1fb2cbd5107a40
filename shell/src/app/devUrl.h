// The development override of the interface's address.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace zelto {

// Finds `--dev-url <address>` (or `--dev-url=<address>`) among the program's arguments. Only http(s)
// addresses on the loopback interface are accepted; anything else sets `error`.
std::optional<QUrl> devUrlFromArguments(const QStringList& arguments, QString* error);

}  // namespace zelto
