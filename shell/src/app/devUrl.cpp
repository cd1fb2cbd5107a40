/*
 * Looks for the development address among the arguments, in either spelling, and accepts it only
 * when it is a web address on this machine. The first occurrence decides. An empty result with the
 * error text untouched means the option was absent.
 */
#include "app/devUrl.h"

#include <QHostAddress>

namespace zelto {

std::optional<QUrl> devUrlFromArguments(const QStringList& arguments, QString* error) {
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    QString value;
    if (arguments[i] == QLatin1String("--dev-url")) {
      if (i + 1 >= arguments.size()) {
        *error = QStringLiteral("--dev-url needs an address");
        return std::nullopt;
      }
      value = arguments[i + 1];
    } else if (arguments[i].startsWith(QLatin1String("--dev-url="))) {
      // Ten is the length of "--dev-url=", so an empty value goes on to fail the checks below.
      value = arguments[i].mid(10);
    } else {
      continue;
    }
    const QUrl url(value, QUrl::StrictMode);
    const QString host = url.host();
    const QHostAddress address(host);
    const bool loopback = host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
                          (!address.isNull() && address.isLoopback());
    const bool web = url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
    if (!url.isValid() || !web || !loopback || !url.userInfo().isEmpty()) {
      *error =
          QStringLiteral("--dev-url must be an http(s) address on the loopback interface: %1").arg(value);
      return std::nullopt;
    }
    return url;
  }
  return std::nullopt;
}

}  // namespace zelto
