/*
 * A frameless window holding one web view, and the page class that decides where navigation may
 * go. ShellPage keeps the main frame on trusted addresses and sends followed links and new-window
 * requests to the external opener. MainWindow puts the page into the view and turns a close
 * request into hiding, minimizing or a real close, as decideClose chooses from the
 * run-in-background flag and the tray's availability. Only a real close emits closed.
 */
#include "mainWindow.h"

#include <QCloseEvent>
#include <QSystemTrayIcon>
#include <QVBoxLayout>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QWindow>

namespace zelto {

ShellPage::ShellPage(QWebEngineProfile* profile, std::function<bool(const QUrl&)> trustedOrigin,
                     std::function<void(const QUrl&)> openExternally, QObject* parent)
    : QWebEnginePage(profile, parent),
      trustedOrigin_(std::move(trustedOrigin)),
      openExternally_(std::move(openExternally)) {}

bool ShellPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
  if (!isMainFrame || trustedOrigin_(url)) return true;
  // The bridge must never end up in a page from elsewhere; a followed link opens outside instead.
  if (type == NavigationTypeLinkClicked) openExternally_(url);
  // Other untrusted main-frame navigations, such as a script's redirect, are dropped without
  // opening anything.
  return false;
}

QWebEnginePage* ShellPage::createWindow(WebWindowType) {
  // A throw-away page that only learns the address, hands it to the opener and goes away.
  auto* catcher = new QWebEnginePage(profile(), this);
  connect(catcher, &QWebEnginePage::urlChanged, this, [this, catcher](const QUrl& url) {
    // A new page can report an empty or blank address first; the catcher waits for a real one.
    if (!url.isEmpty() && url != QUrl(QStringLiteral("about:blank"))) {
      openExternally_(url);
      catcher->deleteLater();
    }
  });
  return catcher;
}

MainWindow::MainWindow(const WindowSettings& settings, ShellPage* page, RunInBackground& runInBackground)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint),
      label_(settings.label),
      page_(page),
      view_(new QWebEngineView(this)),
      runInBackground_(runInBackground) {
  setWindowTitle(settings.title);
  setMinimumSize(settings.minimumSize);
  resize(settings.innerSize);
  setAttribute(Qt::WA_DeleteOnClose, false);
  // As the view's child the page is destroyed together with the window.
  page_->setParent(view_);
  view_->setPage(page_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view_);
}

void MainWindow::showMainWindow() {
  show();
  // show alone leaves a minimized window minimized, so that flag is cleared while other state
  // bits, such as maximized, are kept.
  if (windowState() & Qt::WindowMinimized)
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  raise();
  activateWindow();
}

void MainWindow::toggleMaximize() {
  if (isMaximized()) {
    showNormal();
  } else {
    showMaximized();
  }
}

bool MainWindow::startSystemMove() {
  QWindow* handle = windowHandle();
  return handle && handle->startSystemMove();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  switch (decideClose(runInBackground_, QSystemTrayIcon::isSystemTrayAvailable())) {
    case CloseAction::Hide:
      event->ignore();
      hide();
      return;
    case CloseAction::Minimize:
      event->ignore();
      showMinimized();
      return;
    case CloseAction::Close:
      break;
  }
  event->accept();
  emit closed();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Reports device pixels: 800 by 600 at a ratio of 1.5 becomes 1200 by 900.
  emit resized(size() * devicePixelRatioF());
}

}  // namespace zelto
