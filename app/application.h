#pragma once
// The application shell: creates the program-wide state, the windows and the behaviour of
// each, wires the controls' signals straight to the behaviour objects, keeps the connection,
// and cleans up at the end of the run.
//
// Order of a run: initState (constructor), start() loads the main window (its creation
// handler runs, then the timers start and the window is shown), the message loop runs until
// the main window is destroyed (finished() is emitted), and the destructor runs the exit
// clean-up once, after the stream client's threads have stopped.
#include <QApplication>
#include <QObject>
#include <memory>
#include <vector>

#include "behaviour/account.h"
#include "behaviour/ads.h"
#include "behaviour/catalogue.h"
#include "behaviour/connection_view.h"
#include "behaviour/detail.h"
#include "behaviour/update.h"
#include "core/app_state.h"
#include "core/message_sender.h"
#include "core/update_check.h"
#include "net/connection_manager.h"
#include "util/config.h"
#include "widgets/services.h"
#include "widgets/window_set.h"

namespace velnox {

class Application : public QObject {
  Q_OBJECT
 public:
  // services: the message box, the browser and word of the exit clean-up; the desktop's own
  // unless a test hands in its own. It must outlive the application.
  explicit Application(Config config, Services& services = Services::desktop(), QObject* parent = nullptr);
  // Closes what is still open and runs the exit clean-up (once).
  ~Application() override;
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Loads the main window as the start window: runs onMainWindowCreated, then starts its
  // timers and shows it (unless the creation handler asked for its destruction).
  void start();

  // The windows while they are loaded; nullptr otherwise.
  MainWindow* mainWindow() const { return m_windows.mainWindow(); }
  DetailWindow* detailWindow() const { return m_windows.detailWindow(); }
  AccountWindow* accountWindow() const { return m_windows.accountWindow(); }
  WindowSet& windows() { return m_windows; }
  AppState& state() { return m_state; }
  const Config& config() const { return m_config; }
  // The connection keeper; exists from start() on.
  ConnectionManager* connection() const { return m_connection.get(); }

  // What each window does.
  CatalogueBehaviour& catalogue() { return m_catalogue; }
  DetailBehaviour& detail() { return m_detail; }
  AdBehaviour& ads() { return m_ads; }
  UpdateBehaviour& update() { return m_update; }
  AccountBehaviour& account() { return m_account; }

  // Where a received message's effects run: straight on the behaviour that owns the windows.
  EffectTargets effectTargets() { return {&m_account, &m_ads, &m_catalogue, &m_detail}; }

  // reconnectTimer tick: the period, the connection's tick, then the banner's next picture.
  void onReconnectTimer();

 signals:
  // The main window was destroyed: the run ends.
  void finished();

 private:
  void initState();
  void wireMainWindow(MainWindow* main);
  void wireDetailWindow(DetailWindow* detail);
  void wireAccountWindow(AccountWindow* account);
  void onMainWindowCreated();
  void onMainWindowDestroyed();
  void onProgramExit();

  Config m_config;
  Services& m_services;
  AppState m_state;
  ConnectionSender m_sender{m_state};
  WindowSet m_windows;
  CatalogueBehaviour m_catalogue{m_windows, m_sender};
  DetailBehaviour m_detail{m_windows, m_sender, m_state};
  AdBehaviour m_ads{m_windows, m_state, m_services};
  UpdateBehaviour m_update{m_windows, m_state, m_services};
  AccountBehaviour m_account{m_windows, m_sender, m_services, m_config.signupPageAddress};
  MainConnectionView m_connectionView{m_windows};
  std::unique_ptr<ConnectionManager> m_connection;
  bool m_started = false;
  bool m_exited = false;
};

// The GUI framework of the run, given none of the command line but the program's name.
// Once per process.
std::unique_ptr<QApplication> startGuiFramework(int argc, char** argv);

// The program: the GUI framework, the font set-up, the application with the product's
// configuration, the message loop, and the clean-up. Returns the exit code.
int runApplication(int argc, char** argv);

}  // namespace velnox
