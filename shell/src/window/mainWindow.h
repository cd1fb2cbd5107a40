// The frameless main window "main" with its web view, and the page that keeps navigation on the
// app's own origin.
#pragma once

#include <QPointer>
#include <QWebEnginePage>
#include <QWidget>

#include <functional>

#include "window/runInBackground.h"
#include "window/windowSettings.h"

class QWebEngineView;
class QWebEngineProfile;

namespace zelto {

// Keeps the main frame on the app's origin: other addresses go to the system's default handler
// (within the opener's scope) and new windows are never opened inside the app.
class ShellPage : public QWebEnginePage {
  Q_OBJECT

 public:
  ShellPage(QWebEngineProfile* profile, std::function<bool(const QUrl&)> trustedOrigin,
            std::function<void(const QUrl&)> openExternally, QObject* parent = nullptr);

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
  QWebEnginePage* createWindow(WebWindowType type) override;

 private:
  std::function<bool(const QUrl&)> trustedOrigin_;
  std::function<void(const QUrl&)> openExternally_;
};

class MainWindow : public QWidget {
  Q_OBJECT

 public:
  MainWindow(const WindowSettings& settings, ShellPage* page, RunInBackground& runInBackground);

  const QString& label() const { return label_; }
  ShellPage* page() const { return page_; }
  QWebEngineView* view() const { return view_; }

  // show, unminimize, focus; each attempted whatever the previous one did.
  void showMainWindow();
  void toggleMaximize();
  bool startSystemMove();
  // Opens the page's developer tools in a window of their own, or closes them.
  void toggleDevTools();

 signals:
  void resized(QSize physicalSize);
  // The close request went through: the window is gone and the app ends.
  void closed();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  // The frameless window is resized from its border: the events reach the web view first.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void setResizeCursor(Qt::Edges edges);

  QString label_;
  ShellPage* page_;
  QWebEngineView* view_;
  RunInBackground& runInBackground_;
  QPointer<QWebEngineView> devTools_;
  Qt::Edges cursorEdges_;
};

}  // namespace zelto
