#include "app/app.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <unistd.h>
#include <chrono>
#include <iostream>

#include "app/appIcon.h"
#include "app/buildSettings.h"
#include "app/compiledConfig.h"
#include "app/detachedStart.h"
#include "app/devUrl.h"
#include "app/engineFlags.h"
#include "app/registerModules.h"
#include "app/restartRequest.h"
#include "app/startupTrace.h"
#include "app/webProfile.h"
#include "assets/assetScheme.h"
#include "bridge/bridge.h"
#include "bridge/modules.h"
#include "bridge/pageBridge.h"
#include "bridge/shellCommands.h"
#include "credentials/credentialStore.h"
#include "credentials/keychainBackend.h"
#include "credentials/keyringRead.h"
#include "page/pageScripts.h"
#include "platform/platform.h"
#include "platform/quitSignals.h"
#include "platform/system.h"
#include "sign-in/oauthModule.h"
#include "updates/updaterModule.h"
#include "window/mainWindow.h"
#include "window/runInBackground.h"
#include "window/tray.h"

namespace zelto {

namespace {

constexpr int kFatal = 101;
constexpr char kResizedEvent[] = "zelto://resized";

bool sameOrigin(const QUrl& a, const QUrl& b) {
  return a.scheme() == b.scheme() && a.host() == b.host() && a.port(-1) == b.port(-1);
}

int runApp(int argc, char** argv) {
  blockQuitSignals();  // before any thread exists, so every thread inherits the mask
  StartupTrace trace;
  trace.mark(QStringLiteral("process"));
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  if (arguments.contains(QStringLiteral("--version"))) {
    std::cout << "Zelto Chat " << buildSettings().version.toStdString() << "\n";
    return 0;
  }
  QString devError;
  const std::optional<QUrl> devUrl = devUrlFromArguments(arguments, &devError);
  if (!devError.isEmpty()) {
    std::cerr << devError.toStdString() << "\n";
    return 2;
  }

  // 1. Modules the page can reach are created with the window below; the asset origin is
  //    registered now because the engine only accepts schemes before the application exists.
  registerAssetScheme();

  // 2. The run-in-background switch, on until the page says otherwise, and the restart request,
  //    made once the page asks for one.
  RunInBackground runInBackground(true);
  RestartRequest restart;

  // 4. The compiled configuration and permission tables, on their own 8 MiB-stack thread.
  std::optional<CompiledConfig> built;
  try {
    bool threadError = false;
    built = buildOnLargeStack(buildCompiledConfig, &threadError);
    if (threadError) {
      std::cerr << "unable to create thread with 8MiB stack\n";
      return kFatal;
    }
  } catch (const std::exception& e) {
    std::cerr << "the compiled context failed during its creation: " << e.what() << "\n";
    return kFatal;
  }
  const CompiledConfig config = std::move(*built);
  // The stored tokens, read while the web engine starts: the page's navigation waits for them.
  auto tokensRead = KeyringRead::start(config.identifier, CredentialStore::allowedKeys());

  // 5. The event loop. The engine reads its switches when the application object is created.
  const Drawing drawing = drawingFor(QStringLiteral("/dev/dri"));
  const Sandbox sandbox = sandboxFor(::geteuid());
  if (sandbox == Sandbox::Off) {
    std::cerr << "Zelto Chat is running as root: its web engine runs without the sandbox. Start it as an "
                 "ordinary user to keep the sandbox on.\n";
  }
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", engineFlags(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"), drawing, sandbox));
  // The window's scene follows the engine: no OpenGL at all when there is no GPU to run it. Even an
  // unused shared context would load Mesa's software rasteriser (LLVM and the driver, some 30 MiB)
  // into the main process.
  if (drawing == Drawing::Software && !qEnvironmentVariableIsSet("QT_QUICK_BACKEND")) {
    qputenv("QT_QUICK_BACKEND", "software");
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION")) qputenv("QT_XCB_GL_INTEGRATION", "none");
  }
  if (qgetenv("QT_QUICK_BACKEND") != "software") QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  QApplication::setApplicationName(config.productName);
  QApplication::setApplicationDisplayName(config.productName);
  QApplication::setApplicationVersion(config.version);
  QApplication::setOrganizationName(QStringLiteral("Zelto"));
  QApplication::setOrganizationDomain(config.identifier);
  QApplication::setWindowIcon(appIcon());
  QGuiApplication::setDesktopFileName(QStringLiteral("zelto-chat"));
  QApplication::setQuitOnLastWindowClosed(true);
  const QString programPath = QApplication::applicationFilePath();
  // The engine's helper program built with this one (engineProcess.cpp), when it is installed beside
  // it; read when the engine starts its first process.
  if (!qEnvironmentVariableIsSet("QTWEBENGINEPROCESS_PATH")) {
    const QString helper = QApplication::applicationDirPath() + QStringLiteral("/zelto-chat-engine");
    if (QFileInfo(helper).isExecutable()) qputenv("QTWEBENGINEPROCESS_PATH", QFile::encodeName(helper));
  }
  const QStringList programArguments = QApplication::arguments().mid(1);
  trace.mark(QStringLiteral("application"));

  // 6. The bridge with its per-launch key; the shell's own command and the modules.
  Dispatcher dispatcher(makeBridgeKey(), config.permissions);
  dispatcher.addCommand(QStringLiteral("set_run_in_background"), setRunInBackgroundCommand(runInBackground));

  auto platform = makePlatform();
  const QUrl entryUrl = devUrl.value_or(assetEntryUrl());
  auto trustedOrigin = [entryUrl](const QUrl& url) { return sameOrigin(url, entryUrl); };
  auto openExternally = [&platform, &config](const QUrl& url) {
    if (config.permissions.openerAllows(config.mainWindow.label, url.toString(QUrl::FullyEncoded))) {
      platform->openUrl(url, [](const QString&) {});
    }
  };

  auto profile = makeWebProfile();
  AssetSchemeHandler assetHandler(embeddedAssets());
  profile->installUrlSchemeHandler(kAssetScheme, &assetHandler);
  QObject::connect(
      &assetHandler, &AssetSchemeHandler::served, &app,
      [&trace] { trace.mark(QStringLiteral("first-request")); }, Qt::SingleShotConnection);
  trace.mark(QStringLiteral("profile"));
  CredentialStore credentials(makeKeychainBackend(config.identifier), std::move(tokensRead));
  PageBridge pageBridge(dispatcher, config.mainWindow.label, trustedOrigin);
  PageEventListeners events(pageBridge);
  ResourceTable resources;
  const UpdaterSettings updaterSettings = updaterSettingsForThisProgram();
  // An update a crash cut short is put right before anything reads the install folder.
  recoverInterruptedInstall(updaterSettings.layout.installDir);
  auto oauth = std::make_shared<OAuthModule>(events);

  std::unique_ptr<MainWindow> window;
  std::unique_ptr<Tray> tray;
  int setupFailed = 0;

  // The tray is set up once the page has loaded: the first screen does not need it.
  auto setUpTray = [&] {
    try {
      tray = std::make_unique<Tray>([&] { window->showMainWindow(); },
                                    [](int code) { QApplication::exit(code); });
    } catch (const std::exception& e) {
      std::cerr << "Failed to setup app: " << e.what() << "\n";
      setupFailed = kFatal;
      QApplication::exit(kFatal);
    }
  };

  // 7-9. Once the loop runs: the main window, the credentials, the page; the tray once it loaded.
  QTimer::singleShot(0, &app, [&] {
    auto* page = new ShellPage(profile.get(), trustedOrigin, openExternally);
    window = std::make_unique<MainWindow>(config.mainWindow, page, runInBackground);
    pageBridge.setPage(page);

    registerModules(dispatcher, {config, *window, *platform, pageBridge, events, resources, credentials,
                                 oauth, updaterSettings, restart});

    auto* channel = new QWebChannel(page);
    channel->registerObject(QStringLiteral("zeltoBridge"), &pageBridge);
    page->setWebChannel(channel);
    // Listeners and resources die with the page that made them.
    QObject::connect(&pageBridge, &PageBridge::pageAttached, &app, [&] {
      events.clear();
      resources.clear();
      oauth->stopAll();
    });
    // The new version has started: the one it replaced, kept until now, can go.
    QObject::connect(
        page, &QWebEnginePage::loadFinished, &app,
        [&](bool ok) {
          if (ok) removeUpdateLeftoversInBackground(updaterSettings.layout);
        },
        Qt::SingleShotConnection);
    QObject::connect(window.get(), &MainWindow::resized, &app, [&](QSize size) {
      events.dispatch(
          QString::fromLatin1(kResizedEvent),
          QJsonObject{{QStringLiteral("width"), size.width()}, {QStringLiteral("height"), size.height()}},
          config.mainWindow.label);
    });

    // The main window is the app's only window: once it has closed, the app ends.
    QObject::connect(
        window.get(), &MainWindow::closed, &app, [] { QApplication::exit(0); }, Qt::QueuedConnection);
    QObject::connect(
        page, &QWebEnginePage::loadFinished, &app,
        [&] {
          trace.mark(QStringLiteral("loaded"));
          setUpTray();
        },
        Qt::SingleShotConnection);
    // Tokens read by now (the usual case) start the navigation before the window is shown: showing
    // it keeps the main thread busy for a while, and the page can be on its way meanwhile.
    credentials.load(5000, [&, page] {
      trace.mark(QStringLiteral("credentials"));
      const auto install = [&, page] {
        installPageScripts(page,
                           startUpScript(dispatcher.key(), config.mainWindow.label, credentials.snapshot()));
      };
      install();
      // A reload must see what the page stored since.
      QObject::connect(&credentials, &CredentialStore::changed, &app, install);
      page->load(entryUrl);
    });
    platform->installApplicationMenu(window.get());
    window->show();
    window->activateWindow();
    trace.mark(QStringLiteral("window"));
    // After the web engine has started: it installs signal handlers of its own.
    quitOnSignals(&app);
  });

  // The engine's browser side frees most of what a burst of traffic made it allocate, but the C
  // library keeps the freed pages mapped; they are handed back twice a minute. A program linked with
  // jemalloc (allocator.cpp) does without: jemalloc hands them back by itself.
  QTimer giveBackMemory;
  if (sys::freedMemoryNeedsReleasing()) {
    QObject::connect(&giveBackMemory, &QTimer::timeout, [] { sys::releaseFreedMemory(); });
    giveBackMemory.start(std::chrono::seconds(30));
  }

  const int status = app.exec();

  // The page must go before its profile.
  tray.reset();
  window.reset();
  profile.reset();

  if (!setupFailed && restart.requested())
    startDetachedProgram(restart.program(programPath), programArguments);
  return setupFailed ? setupFailed : status;
}

}  // namespace

int run(int argc, char** argv) {
  try {
    return runApp(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "error while running the application: " << e.what() << "\n";
    return kFatal;
  }
}

}  // namespace zelto
