#include <QJsonArray>
#include <QUrl>

#include "bridge/modules.h"
#include "platform/platform.h"

namespace zelto {

QStringList OpenerModule::commands() const {
  // open_path is known but kept from the page: the page never opens local files.
  return {QStringLiteral("open_url"), QStringLiteral("reveal_item_in_dir"), QStringLiteral("open_path")};
}

void OpenerModule::invoke(const CallContext&, const QString& command, const Args& args, const Reply& reply) {
  if (command == QLatin1String("open_url")) {
    // The dispatcher has already checked the address against the opener scope.
    const QString url = args.string(QStringLiteral("url"));
    // Starting a program the page names would let a page run any program: only the system's
    // default handler opens addresses.
    if (args.has(QStringLiteral("with"))) {
      throw CommandError("opening an address with a named program is not supported");
    }
    platform_.openUrl(QUrl(url, QUrl::StrictMode), [reply](const QString& error) {
      reply(error.isEmpty() ? CommandResult::success() : CommandResult::failure(error));
    });
  } else {  // reveal_item_in_dir
    QStringList paths;
    const QJsonValue value = args.value(QStringLiteral("paths"));
    if (value.isString()) {
      paths << value.toString();
    } else {
      for (const auto& p : args.array(QStringLiteral("paths"))) {
        if (!p.isString())
          args.fail(QStringLiteral("paths"), QStringLiteral("expected a path or a list of paths"));
        paths << p.toString();
      }
    }
    for (const auto& path : paths) {
      if (!platform_.revealItem(path)) {
        throw CommandError(QStringLiteral("could not reveal %1").arg(path).toStdString());
      }
    }
    reply(CommandResult::success());
  }
}

}  // namespace zelto
