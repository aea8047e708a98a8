// The program as it runs for a user, against a demo service on the ports given on the command
// line (debug, production, HTTP): the process whose threads the idle test watches.
#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "app/application.h"
#include "server/demo_server.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: velnox_idle_child DEBUG_PORT PRODUCTION_PORT HTTP_PORT\n");
    return 2;
  }
  const auto port = [&](int i) { return static_cast<std::uint16_t>(std::atoi(argv[i])); };
  QApplication qt(argc, argv);
  qt.setQuitOnLastWindowClosed(false);
  velnox::Application app(velnox::demo::demoClientConfig("127.0.0.1", port(1), port(2), port(3)));
  QObject::connect(&app, &velnox::Application::finished, &qt, &QCoreApplication::quit, Qt::QueuedConnection);
  app.start();
  return qt.exec();
}
