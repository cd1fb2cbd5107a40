// The app's own asset origin: a custom URL scheme answered from the compiled asset table.
#pragma once

#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

#include <span>

#include "assets/assetTable.h"

namespace zelto {

inline constexpr char kAssetScheme[] = "zelto";
inline constexpr char kAssetHost[] = "app";
// The page's origin as the service sees it in the Origin header.
inline constexpr char kAssetOrigin[] = "zelto://app";

// Registers the scheme with the web engine; must run before the application object exists.
void registerAssetScheme();

QUrl assetEntryUrl();  // "zelto://app/"

class AssetSchemeHandler : public QWebEngineUrlSchemeHandler {
  Q_OBJECT

 public:
  explicit AssetSchemeHandler(std::span<const AssetEntry> table, QObject* parent = nullptr)
      : QWebEngineUrlSchemeHandler(parent), table_(table) {}

  void requestStarted(QWebEngineUrlRequestJob* job) override;

 signals:
  void served();

 private:
  std::span<const AssetEntry> table_;
};

}  // namespace zelto
