// velnox-server: the demo service on 127.0.0.1, for trying the client without the real
// service. It answers every client message with demo content and logs the traffic.
#include <unistd.h>
#include <QGuiApplication>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "server/demo_server.h"

namespace {

// Written only by onSignal and polled by the main loop; a volatile sig_atomic_t is the type a
// signal handler may write to.
volatile std::sig_atomic_t g_stop = 0;
void onSignal(int) { g_stop = 1; }

// The defaults shown in this text are written out here, not read from DemoOptions, so they must
// change along with it.
void usage(std::FILE* out) {
  std::fprintf(out,
               "usage: velnox-server [options]\n"
               "  --port N             debug endpoint the client tries at start (19760)\n"
               "  --production-port N  endpoint the client reconnects to (38817)\n"
               "  --http-port N        documents, sign-up page and pictures (19761)\n"
               "  --newer-version      publish version %s, so the client shows its update panel\n"
               "  --drop-every N       close every connection each N seconds, to show reconnecting\n"
               "  --catalogue-items N  publish N catalogue items (numbered copies of the demo's own)\n"
               "  --quiet              log nothing\n"
               "Port 0 picks a free port.\n",
               std::string(velnox::demo::kNewerVersion).c_str());
}

// Accepts only a whole decimal number within [low, high]: "", "12x" and, for a port, "70000" are
// refused. An out-of-range strtol result is clamped to LONG_MIN or LONG_MAX, which the range check
// then rejects.
bool readNumber(const char* text, long low, long high, long& value) {
  char* end = nullptr;
  value = std::strtol(text, &end, 10);
  return end != text && *end == '\0' && value >= low && value <= high;
}

}  // namespace

int main(int argc, char** argv) {
  velnox::demo::DemoOptions options;
  options.recordMessages = false;
  bool quiet = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    long value = 0;
    // Consumes the option's argument: reads argv[i + 1] into value and moves i past it, or exits
    // with status 2 when the argument is missing or out of range.
    auto number = [&](long low, long high) {
      if (i + 1 >= argc || !readNumber(argv[i + 1], low, high, value)) {
        std::fprintf(stderr, "velnox-server: %s needs a number from %ld to %ld\n", arg.c_str(), low, high);
        std::exit(2);
      }
      ++i;
    };
    if (arg == "--port") {
      number(0, 65535);
      options.debugPort = static_cast<std::uint16_t>(value);
    } else if (arg == "--production-port") {
      number(0, 65535);
      options.productionPort = static_cast<std::uint16_t>(value);
    } else if (arg == "--http-port") {
      number(0, 65535);
      options.httpPort = static_cast<std::uint16_t>(value);
    } else if (arg == "--newer-version") {
      options.newerVersion = true;
    } else if (arg == "--drop-every") {
      // The lower bound is 1 because a period of 0 means never dropping, which is already the
      // default without the option.
      number(1, 86400);
      options.dropEvery = std::chrono::seconds(value);
    } else if (arg == "--catalogue-items") {
      number(0, 1000000);
      options.catalogueItems = static_cast<std::size_t>(value);
    } else if (arg == "--quiet") {
      quiet = true;
    } else if (arg == "--help" || arg == "-h") {
      usage(stdout);
      return 0;
    } else {
      std::fprintf(stderr, "velnox-server: unknown option %s\n", arg.c_str());
      usage(stderr);
      return 2;
    }
  }
  // Each line is flushed at once so the log shows up promptly even when stdout is a pipe; with
  // --quiet, log stays empty and DemoServer writes nothing.
  if (!quiet) {
    options.log = [](const std::string& line) {
      std::printf("%s\n", line.c_str());
      std::fflush(stdout);
    };
  }

  // The pictures carry their titles, and text needs the GUI library's fonts; no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication gui(argc, argv);

  velnox::demo::DemoServer server(options);
  if (!server.start()) {
    std::fprintf(stderr, "velnox-server: %s\n", server.error().c_str());
    return 1;
  }
  std::printf("velnox-server: protocol on 127.0.0.1:%u (debug) and :%u (production), pages on %s\n",
              server.debugPort(), server.productionPort(), server.baseUrl().c_str());
  std::fflush(stdout);
  // The handlers are installed only after a successful start, so a signal during start-up still
  // ends the process in the default way.
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  while (!g_stop) pause();
  // pause() returns after a handler runs, which lets the loop see g_stop; stop() then joins every
  // server thread before main returns.
  server.stop();
  return 0;
}
