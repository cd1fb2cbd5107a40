/*
 * Checks the key of a credential command against the allowed keys, then passes it to the store and
 * turns the store's error text into the reply.
 */
#include <QPointer>

#include "bridge/modules.h"
#include "credentials/credentialStore.h"

namespace zelto {

void CredentialsModule::invoke(const CallContext&, const QString& command, const Args& args,
                               const Reply& reply) {
  const QString key = args.string(QStringLiteral("key"));
  if (!CredentialStore::allowedKeys().contains(key)) {
    args.fail(QStringLiteral("key"),
              QStringLiteral("expected one of %1").arg(CredentialStore::allowedKeys().join(", ")));
  }
  // An empty error string is the store's sign of success.
  auto answer = [reply](const QString& error) {
    reply(error.isEmpty() ? CommandResult::success() : CommandResult::failure(error));
  };
  if (command == QLatin1String("set")) {
    store_.set(key, args.string(QStringLiteral("value")), answer);
  } else {
    store_.remove(key, answer);
  }
}

}  // namespace zelto
