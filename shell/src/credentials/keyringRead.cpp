#include "credentials/keyringRead.h"

#include <QByteArray>
#include <QMetaObject>

#include <thread>

#if defined(Q_OS_LINUX)
// glib's headers use `signals` as a name, which Qt's keywords would turn into an access specifier.
#undef signals
#include <libsecret/secret.h>
#endif

namespace zelto {

namespace {

#if defined(Q_OS_LINUX)

// Where the keychain library keeps passwords on this desktop: the secret service, except in a KDE
// session (its wallet) or when another back end is asked for by name.
bool keychainUsesSecretService() {
  const QByteArray chosen = qgetenv("QTKEYCHAIN_BACKEND");
  if (!chosen.isEmpty()) return chosen == "libsecret";
  const QByteArray session = qgetenv("DESKTOP_SESSION");
  return qgetenv("XDG_CURRENT_DESKTOP") != "KDE" && session != "kde" && session != "kde4" &&
         qEnvironmentVariableIsEmpty("KDE_FULL_SESSION");
}

// The keychain library's schema: entries carry the key as "user", the service as "server" and the
// encoding of the secret as "type" ("plaintext", or "base64" for binary data).
const SecretSchema* keychainSchema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "org.qt.keychain";
    s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    s.attributes[0] = {"user", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"server", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[2] = {"type", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

QString takeMessage(GError* error) {
  const QString message = QString::fromUtf8(error->message);
  g_error_free(error);
  return message;
}

// One search for every entry of `service`, unlocking and loading the secrets with it, on a
// connection of this thread's own (the shared one belongs to the keychain library's later writes).
KeyringValues readKeyring(const QString& service, const QStringList& keys) {
  KeyringValues result;
  GError* error = nullptr;
  SecretService* secrets =
      secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  if (secrets == nullptr) {
    result.error = takeMessage(error);
    return result;
  }
  const QByteArray server = service.toUtf8();
  GHashTable* attributes = secret_attributes_build(keychainSchema(), "server", server.constData(), nullptr);
  GList* items = secret_service_search_sync(
      secrets, keychainSchema(), attributes,
      static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS),
      nullptr, &error);
  g_hash_table_unref(attributes);
  if (error != nullptr) {
    result.error = takeMessage(error);
    g_object_unref(secrets);
    return result;
  }
  result.reached = true;
  QMap<QString, QString> fromBase64;
  for (GList* it = items; it != nullptr; it = it->next) {
    auto* item = static_cast<SecretItem*>(it->data);
    GHashTable* found = secret_item_get_attributes(item);
    const QString key = QString::fromUtf8(static_cast<const char*>(g_hash_table_lookup(found, "user")));
    const QByteArray type(static_cast<const char*>(g_hash_table_lookup(found, "type")));
    g_hash_table_unref(found);
    SecretValue* secret = secret_item_get_secret(item);
    if (secret == nullptr || !keys.contains(key)) {
      if (secret != nullptr) secret_value_unref(secret);
      continue;
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(secret, &length);  // sets `length`
    const QByteArray raw(bytes, static_cast<qsizetype>(length));
    secret_value_unref(secret);
    // A text entry wins over a binary one of the same key, as when the library reads it.
    if (type == "plaintext") {
      if (!raw.isEmpty()) result.values.insert(key, QString::fromUtf8(raw));
    } else if (type == "base64") {
      const QByteArray decoded = QByteArray::fromBase64(raw);
      if (!decoded.isEmpty()) fromBase64.insert(key, QString::fromUtf8(decoded));
    }
  }
  for (auto it = fromBase64.constBegin(); it != fromBase64.constEnd(); ++it) {
    if (!result.values.contains(it.key())) result.values.insert(it.key(), it.value());
  }
  g_list_free_full(items, g_object_unref);
  g_object_unref(secrets);
  return result;
}

#endif

}  // namespace

std::shared_ptr<KeyringRead> KeyringRead::start(const QString& service, const QStringList& keys) {
#if defined(Q_OS_LINUX)
  if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") || !keychainUsesSecretService()) return nullptr;
  auto read = std::make_shared<KeyringRead>();
  // Detached: a keyring that never answers must not hold the app's exit.
  std::thread([read, service, keys] { read->finish(readKeyring(service, keys)); }).detach();
  return read;
#else
  Q_UNUSED(service)
  Q_UNUSED(keys)
  return nullptr;
#endif
}

void KeyringRead::finish(KeyringValues values) {
  std::lock_guard lock(mutex_);
  finished_ = true;
  values_ = std::move(values);
  if (context_ != nullptr) {
    QMetaObject::invokeMethod(
        context_, [done = std::move(done_), values = values_] { done(values); }, Qt::QueuedConnection);
    context_ = nullptr;
  }
}

void KeyringRead::whenDone(QObject* context, std::function<void(const KeyringValues&)> done) {
  std::unique_lock lock(mutex_);
  if (!finished_) {
    context_ = context;
    done_ = std::move(done);
    return;
  }
  lock.unlock();
  done(values_);  // no longer written once finished
}

void KeyringRead::cancel() {
  std::lock_guard lock(mutex_);
  context_ = nullptr;
  done_ = nullptr;
}

}  // namespace zelto
