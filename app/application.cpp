#include "app/application.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <csignal>
#include <functional>

#include "net/fingerprint.h"
#include "util/http.h"
#include "widgets/log_categories.h"
#include "widgets/stall_watchdog.h"
#include "widgets/window_ops.h"

namespace velnox {

namespace {

// A session that ends (log-out, shutdown) or a terminal asks its programs to end with SIGTERM,
// SIGINT or SIGHUP. The handler only writes a byte; the window thread reads it and closes the
// main window, so the run ends as when the user closes it, exit clean-up included.
int g_terminationPipe[2] = {-1, -1};

void onTerminationSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(g_terminationPipe[1], &byte, 1);
}

void closeOnTermination(QObject* context, const std::function<void()>& close) {
  if (g_terminationPipe[0] < 0 &&
      ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_terminationPipe) != 0)
    return;
  auto* notifier = new QSocketNotifier(g_terminationPipe[0], QSocketNotifier::Read, context);
  QObject::connect(notifier, &QSocketNotifier::activated, context, [close] {
    char bytes[16];
    [[maybe_unused]] const ssize_t read = ::read(g_terminationPipe[0], bytes, sizeof bytes);
    close();
  });
  struct sigaction action {};
  action.sa_handler = &onTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
}

}  // namespace

Application::Application(Config config, Services& services, QObject* parent)
    : QObject(parent), m_config(std::move(config)), m_services(services) {
  installFontSubstitution();
  connectLogCategories();
  initState();
  connect(&m_windows, &WindowSet::mainLoaded, this, &Application::wireMainWindow);
  connect(&m_windows, &WindowSet::detailLoaded, this, &Application::wireDetailWindow);
  connect(&m_windows, &WindowSet::accountLoaded, this, &Application::wireAccountWindow);
  connect(&m_windows, &WindowSet::mainGone, this, &Application::finished);
}

Application::~Application() {
  // Closing the start window closes every other window and ends the run.
  m_windows.closeAll();
  onProgramExit();
}

void Application::initState() {
  m_state.streamClient = StreamClient::create();
  m_state.noticeLines = TextList{};
}

void Application::wireMainWindow(MainWindow* main) {
  connect(main->reconnectTimer, &QTimer::timeout, this, &Application::onReconnectTimer);
  connect(main->refreshTimer, &QTimer::timeout, &m_catalogue, &CatalogueBehaviour::onRefreshTimer);
  connect(main->loginButton, &QPushButton::clicked, &m_account, &AccountBehaviour::openAccountWindow);
  connect(main->bannerPicture, &PictureBox::leftReleased, &m_ads, &AdBehaviour::openBannerLink);
  connect(main->catalogueList, &ListView::rowDoubleClicked, &m_detail, &DetailBehaviour::openDetail);
  connect(main->catalogueList, &ListView::returnPressed, &m_detail, &DetailBehaviour::openDetail);
  m_catalogue.attachFind(main);
  connect(main->openUpdateButton, &QPushButton::clicked, &m_update, &UpdateBehaviour::openUpdateAddress);
  connect(main, &FormWindow::destroying, this, &Application::onMainWindowDestroyed);
}

void Application::wireDetailWindow(DetailWindow* detail) {
  connect(detail, &FormWindow::destroying, &m_detail, &DetailBehaviour::onDetailDestroyed);
  connect(detail->detailCanvas, &Canvas::wheelTurned, &m_detail, &DetailBehaviour::scrollByWheel);
  connect(detail->detailCanvas, &Canvas::scrollKeyPressed, &m_detail, &DetailBehaviour::scrollByWheel);
  connect(detail->detailScrollBar, &ScrollBar::wheelTurned, &m_detail, &DetailBehaviour::scrollByWheel);
  connect(detail->leftAdPicture, &PictureBox::wheelTurned, &m_detail, &DetailBehaviour::scrollByWheel);
  connect(detail->rightAdPicture, &PictureBox::wheelTurned, &m_detail, &DetailBehaviour::scrollByWheel);
  connect(detail->detailScrollBar, &ScrollBar::userMoved, &m_detail, &DetailBehaviour::onScrollBarMoved);
  connect(detail->leftAdPicture, &PictureBox::leftReleased, &m_ads, &AdBehaviour::openLeftAdLink);
  connect(detail->rightAdPicture, &PictureBox::leftReleased, &m_ads, &AdBehaviour::openRightAdLink);
  // Wired first, then created: the creation handler waits, and input may arrive meanwhile.
  m_detail.onDetailCreated();
}

void Application::wireAccountWindow(AccountWindow* account) {
  connect(account->accountLoginButton, &QPushButton::clicked, &m_account, &AccountBehaviour::sendLogin);
  connect(account->signupButton, &QPushButton::clicked, &m_account, &AccountBehaviour::sendSignup);
  connect(account->codeLinkEdit, &EditBox::leftReleased, &m_account, &AccountBehaviour::openSignupPage);
}

void Application::start() {
  if (m_started) return;
  m_started = true;
  // The hello's digest is computed while the main window is being built; the hello itself is
  // still sent at its place in onMainWindowCreated.
  prepareHelloMessage();
  MainWindow* main = m_windows.loadMainWindow(m_config.contactLineUtf8);

  Endpoints endpoints;
  endpoints.debugPort = m_config.debugPort;
  endpoints.debugHost = m_config.debugHost;
  endpoints.productionHost = m_config.productionHost;
  endpoints.productionPort = m_config.productionPort;
  // Every task of the connection runs on the window thread, in the order it was posted;
  // tasks still queued when the application goes are dropped with it.
  auto post = [this](ConnectionManager::Task task) {
    QMetaObject::invokeMethod(
        this,
        [task = std::move(task)] {
          noteWindowTask("connection task");
          task();
        },
        Qt::QueuedConnection);
  };
  m_connection = std::make_unique<ConnectionManager>(
      *m_state.streamClient, std::move(endpoints), m_connectionView, post, effectTargets(),
      [caFile = m_config.caFile](const Text& url, DownloadOptions options) {
        // Pictures are verified as the documents are.
        options.caFile = caFile;
        return downloadBytes(url, options);
      });

  onMainWindowCreated();

  // A creation handler that asked for the window's destruction (a failed update check) ends
  // the run without the window ever being shown.
  if (m_windows.mainWindow() == main && !main->isMarkedForDestruction()) {
    main->startTimers();
    main->show();
  }
}

void Application::onMainWindowCreated() {
  // Both documents are fetched on workers while the connection is being made; their items
  // are applied below in their fixed place.
  StartupFeeds feeds = startFeedReads(m_config);
  m_connection->connectAtStart();
  m_connection->sendHello();
  // The banner lies outside the window in the form; it stays hidden until the server shows it.
  if (MainWindow* main = m_windows.mainWindow()) setLeft(main->bannerPicture, 0);
  m_update.checkForUpdate(feeds.updateItems.valid() ? feeds.updateItems.get() : TextList{});
  m_update.readNoticeFeed(feeds.noticeItems.valid() ? feeds.noticeItems.get() : TextList{});
}

void Application::onReconnectTimer() {
  // The timer belongs to the main window: without it there is nothing to tick.
  MainWindow* main = m_windows.mainWindow();
  if (!main) return;
  // Every tick sets the period: the form starts the timer at 1 s, later ticks come every 10 s.
  main->reconnectTimer->setInterval(10000);
  if (m_connection) m_connection->reconnectTick();
  m_ads.rotateBanner();
}

void Application::onMainWindowDestroyed() {
  // The connection closes without a lost-connection event; the object stays until exit.
  if (m_state.streamClient) m_state.streamClient->disconnect();
}

void Application::onProgramExit() {
  if (m_exited) return;
  m_exited = true;
  m_state.bannerClickUrl = Text();
  // Nothing the network is doing holds exit: shutdown() abandons the picture downloads and
  // an attempt's wait for its host name; destroy() stops the client's threads, so nothing
  // writes the fields released below, and ends a connect in progress. The attempt's worker
  // is then joined within moments.
  if (m_state.streamClient) {
    if (m_connection) m_connection->shutdown();
    m_state.streamClient->destroy();
    if (m_connection) m_connection->waitForAttempt();
    m_connection.reset();
    m_state.streamClient.reset();
  }
  m_state.bannerImageA = Bytes();
  m_state.bannerImageB = Bytes();
  m_state.bannerUrlB = Text();
  m_state.bannerImageC = Bytes();
  m_state.bannerUrlC = Text();
  m_state.bannerUrlA = Text();
  m_state.adEntryPictureUrl = Text();
  m_state.adEntryClickUrl = Text();
  m_state.leftAdImage = Bytes();
  m_state.leftAdUrl = Text();
  m_state.rightAdImage = Bytes();
  m_state.rightAdUrl = Text();
  for (Text& line : m_state.noticeLines) line = Text();
  m_state.noticeLines = TextList();
  m_services.exitCleanupDone();
}

std::unique_ptr<QApplication> startGuiFramework(int argc, char** argv) {
  // The program has no command line, and the framework's own switches (-style, -reverse,
  // -qwindowtitle, ...) are not taken either: it is shown the program's name alone. Both must
  // outlive the framework, which keeps them.
  static char fallbackName[] = "velnox";
  static char* arguments[] = {argc > 0 && argv[0] ? argv[0] : fallbackName, nullptr};
  static int count = 1;
  return std::make_unique<GuiApplication>(count, arguments);
}

int runApplication(int argc, char** argv) {
  const std::unique_ptr<QApplication> framework = startGuiFramework(argc, argv);
  QApplication& qt = *framework;
  // Desktops match the windows to the installed menu entry by this name.
  QGuiApplication::setDesktopFileName(QStringLiteral("example.velnox.velnox"));
  // The run ends when the main window is destroyed, not when the last window hides.
  qt.setQuitOnLastWindowClosed(false);
  installFontSubstitution();
  int code = 0;
  {
    Application app(Config::productDefaults());
    QObject::connect(&app, &Application::finished, &qt, &QCoreApplication::quit, Qt::QueuedConnection);
    closeOnTermination(&app, [&app, &qt] {
      if (MainWindow* main = app.mainWindow()) {
        main->close();
      } else {
        qt.quit();
      }
    });
    app.start();
    code = qt.exec();
  }
  return code;
}

}  // namespace velnox
