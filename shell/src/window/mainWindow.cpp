/*
 * Runs the main web window and the page inside it. The page tests main-frame navigations with one
 * callback and hands clicked outside links and new-window addresses to another. The window fills
 * itself with a view of that page, watches the whole application's mouse events to act as its own
 * resize border, and turns a close request into hiding, minimising or closing. Window state that
 * other code needs leaves through the resized and closed signals.
 */
#include "window/mainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QVBoxLayout>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QWindow>

#include <utility>

#include "window/windowEdges.h"

namespace zelto {

ShellPage::ShellPage(QWebEngineProfile* profile, std::function<bool(const QUrl&)> trustedOrigin,
                     std::function<void(const QUrl&)> openExternally, QObject* parent)
    : QWebEnginePage(profile, parent),
      trustedOrigin_(std::move(trustedOrigin)),
      openExternally_(std::move(openExternally)) {}

bool ShellPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
  // Subframes pass without an origin check. A refused main-frame navigation that is not a clicked
  // link, such as a redirect or a script changing the location, is dropped without opening
  // anything.
  if (!isMainFrame || trustedOrigin_(url)) return true;
  // The bridge must never end up in a page from elsewhere; a followed link opens outside instead.
  if (type == NavigationTypeLinkClicked) openExternally_(url);
  return false;
}

namespace {

// The page a new-window request gets. It only learns where the request goes: the first real
// address is handed over, and every navigation is refused, so nothing is ever requested or run with
// the app's profile (its cookies and storage).
class NewWindowCatcher : public QWebEnginePage {
 public:
  // The parent is the page that asked for the window, so a catcher that neither navigates nor
  // closes is destroyed with that page.
  NewWindowCatcher(QWebEngineProfile* profile, std::function<void(const QUrl&)> handOver, QObject* parent)
      : QWebEnginePage(profile, parent), handOver_(std::move(handOver)) {
    // A window opened empty and closed by its opener never navigates.
    connect(this, &QWebEnginePage::windowCloseRequested, this, &QObject::deleteLater);
  }

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
    // A script may open about:blank first and set the address later, so blank addresses are
    // refused but leave handOver_ in place for the real one.
    if (isMainFrame && handOver_ && !url.isEmpty() && url != QUrl(QStringLiteral("about:blank"))) {
      // The member is emptied before the call, so a second navigation that arrives before the
      // deferred deletion finds it null and opens nothing.
      std::exchange(handOver_, nullptr)(url);
      // The engine is still calling into this object, so deletion has to wait for the event loop.
      deleteLater();
    }
    return false;
  }

 private:
  std::function<void(const QUrl&)> handOver_;
};

}  // namespace

QWebEnginePage* ShellPage::createWindow(WebWindowType) {
  return new NewWindowCatcher(profile(), openExternally_, this);
}

namespace {

// The web view of the main window: its context menu holds the spelling suggestions for a misspelt
// word, then editing and link actions only (no navigation, reload or page source), and nothing when
// the page draws its own menu.
class ShellView : public QWebEngineView {
 public:
  using QWebEngineView::QWebEngineView;

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override {
    QMenu menu(this);
    addSpellingSuggestions(menu);
    for (auto action : {QWebEnginePage::Undo, QWebEnginePage::Redo, QWebEnginePage::Cut, QWebEnginePage::Copy,
                        QWebEnginePage::Paste, QWebEnginePage::SelectAll, QWebEnginePage::CopyLinkToClipboard,
                        QWebEnginePage::CopyImageToClipboard}) {
      QAction* item = page()->action(action);
      // Disabled actions are left out rather than greyed, which is how the menu can end up empty.
      if (item->isEnabled()) menu.addAction(item);
    }
    if (!menu.isEmpty()) menu.exec(event->globalPos());
  }

 private:
  void addSpellingSuggestions(QMenu& menu) {
    const QWebEngineContextMenuRequest* request = lastContextMenuRequest();
    if (!request || request->misspelledWord().isEmpty()) return;
    const QStringList suggestions = request->spellCheckerSuggestions();
    for (const QString& suggestion : suggestions) {
      QAction* item = menu.addAction(suggestion);
      // The page is the connection's context and the suggestion is captured by value, so the
      // lambda depends on neither this function's locals nor a destroyed page.
      connect(item, &QAction::triggered, page(),
              [page = page(), suggestion] { page->replaceMisspelledWord(suggestion); });
    }
    if (suggestions.isEmpty()) menu.addAction(tr("No spelling suggestions"))->setEnabled(false);
    menu.addSeparator();
  }
};

}  // namespace

// The page must not be null, and the window takes it over by giving it to the view. The
// RunInBackground flag is kept by reference and has to outlive the window.
MainWindow::MainWindow(const WindowSettings& settings, ShellPage* page, RunInBackground& runInBackground)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint),
      label_(settings.label),
      page_(page),
      view_(new ShellView(this)),
      runInBackground_(runInBackground) {
  setWindowTitle(settings.title);
  setMinimumSize(settings.minimumSize);
  resize(settings.innerSize);
  // Closing leaves the object alive, so its owner decides when it is destroyed.
  setAttribute(Qt::WA_DeleteOnClose, false);
  // A chat app copies message text from script and plays notification sounds while in the background.
  page_->settings()->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, true);
  page_->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
  page_->setParent(view_);
  view_->setPage(page_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view_);
  // Mouse events go to the child widget under the pointer, so a filter on this window alone would
  // miss them; eventFilter sorts out those of other windows.
  qApp->installEventFilter(this);
}

namespace {
constexpr int kResizeGrip = 5;  // logical pixels along the border that resize the window
}

void MainWindow::setResizeCursor(Qt::Edges edges) {
  // The override cursor is a stack. cursorEdges_ is non-empty exactly while this window has one
  // entry on it, so repeated moves along one edge must not push again.
  if (edges == cursorEdges_) return;
  if (cursorEdges_) QGuiApplication::restoreOverrideCursor();
  cursorEdges_ = edges;
  if (!edges) return;
  Qt::CursorShape shape = Qt::SizeAllCursor;
  const bool horizontal = edges & (Qt::LeftEdge | Qt::RightEdge);
  const bool vertical = edges & (Qt::TopEdge | Qt::BottomEdge);
  if (horizontal && vertical) {
    // Left with top, or right with bottom, gives the "\" cursor; right with top gives the "/" one.
    const bool mainDiagonal =
        edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge);
    shape = mainDiagonal ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor;
  } else {
    shape = horizontal ? Qt::SizeHorCursor : Qt::SizeVerCursor;
  }
  QGuiApplication::setOverrideCursor(QCursor(shape));
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  const auto type = event->type();
  if (type != QEvent::MouseMove && type != QEvent::MouseButtonPress && type != QEvent::Leave) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!widget || widget->window() != this) return false;
  // Leave is handled before the cast below because it is not a mouse event. A maximised or
  // full-screen window has no resize border.
  if (type == QEvent::Leave || isMaximized() || isFullScreen()) {
    setResizeCursor({});
    return false;
  }
  auto* mouse = static_cast<QMouseEvent*>(event);
  // The event's own position is relative to the watched widget, hence the way through global
  // coordinates. At 1280 by 832 with a grip of 5, x = 1275 is on the right edge and x = 1274 is
  // not.
  const Qt::Edges edges =
      resizeEdgesAt(size(), mapFromGlobal(mouse->globalPosition().toPoint()), kResizeGrip);
  // Moves with a button held leave the cursor alone, so dragging a selection over the border does
  // not change it.
  if (type == QEvent::MouseMove && mouse->buttons() == Qt::NoButton) {
    setResizeCursor(edges);
  } else if (type == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton && edges) {
    // Once the system resize starts, the press is swallowed so the page sees no click. If it does
    // not start, the press goes on to the page.
    if (windowHandle() && windowHandle()->startSystemResize(edges)) {
      setResizeCursor({});
      return true;
    }
  }
  return false;
}

// Closing deletes the tools window, which clears the QPointer, so a later call builds a new one.
void MainWindow::toggleDevTools() {
  if (devTools_ && devTools_->isVisible()) {
    devTools_->close();
    return;
  }
  if (!devTools_) {
    devTools_ = new QWebEngineView(this);
    // This makes the child a top-level window of its own, so eventFilter does not take its events
    // for the main window's.
    devTools_->setWindowFlag(Qt::Window);
    devTools_->setAttribute(Qt::WA_DeleteOnClose);
    devTools_->setWindowTitle(windowTitle() + QStringLiteral(" — Developer Tools"));
    devTools_->resize(1000, 700);
    page_->setDevToolsPage(devTools_->page());
  }
  devTools_->show();
}

void MainWindow::showMainWindow() {
  show();
  // Only the minimised bit is cleared, so a window that was maximised before comes back maximised.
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
  // There is no native handle until the window has been created; that case answers false, as a
  // refused move does.
  return handle && handle->startSystemMove();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  switch (decideClose(runInBackground_, QSystemTrayIcon::isSystemTrayAvailable())) {
    case CloseAction::Hide:
      // Ignoring the event stops Qt from closing the window itself; hiding or minimising then
      // takes its place.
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
  // Qt sizes are logical: 1280 by 832 at a ratio of 1.5 is reported as 1920 by 1248.
  emit resized(size() * devicePixelRatioF());
}

}  // namespace zelto
