#include "device/cli/ServeCommand.h"

#include <pthread.h>
#include <signal.h>

#include <thread>

#include "device/cli/InstallHint.h"
#include "device/cli/OptionReader.h"
#include "device/serve/DeviceServer.h"
#include "device/serve/ServerRoutes.h"

namespace device {

void ServeCommand::openInBrowser(const DeviceServer& server) const {
  // The browser is handed a file of the owner's alone that leads on to the sign-in address, so the
  // secret is in no process's arguments.
  const platform::Path opener = environment_.deviceRoot / "serve-open.html";
  const std::string page =
      "<!doctype html>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"referrer\" content=\"no-referrer\">\n"
      "<meta http-equiv=\"refresh\" content=\"0; url=" + server.signInUrl() + "\">\n"
      "<title>Tandrel device</title>\n";
  platform::SpawnRequest request;
  request.program = "/usr/bin/xdg-open";
  request.arguments = {opener.string()};
  const bool written = platform::writeFileAtomically(*environment_.fs, opener, page, 0600,
                                                     platform::Symlinks::refuse);
  const int pid = written ? environment_.processes->spawn(request) : -1;
  if (pid <= 0 || environment_.processes->wait(pid, 10).value_or(
                      platform::ProcessExit::exited(1)) != platform::ProcessExit::exited(0)) {
    io_.err << "tandrel-device: could not open a browser; open the address above\n";
  }
}

int ServeCommand::run(const std::vector<std::string>& args) {
  DeviceServer::Options options;
  bool open = false;
  bool routes = false;
  OptionReader reader(args, "serve");
  while (reader.next()) {
    if (reader.at("--port")) {
      // 0 lets the system choose a free port; the URL printed names it.
      if (const auto port = reader.number<int>("a port from 0 to 65535", 0, 65535)) {
        options.port = *port;
      }
    } else if (reader.at("--open")) {
      open = true;
    } else if (reader.at("--routes")) {
      routes = true;
    } else {
      reader.unknown();
    }
  }
  if (reader.mistake()) return io_.usageError(*reader.mistake());
  if (routes) {
    io_.out << ServerRoutes::describe();
    return 0;
  }

  // SIGINT and SIGTERM are taken by one thread that stops the server; every thread started from
  // here on (the server's, the keyboard's worker) inherits them blocked. Children get them back.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  DeviceServer server(environment_, options);
  std::string error;
  if (!server.start(&error)) return io_.failure(withInstallHint(environment_, error));
  // The address with the run's secret goes to this terminal only: never on a command line, which
  // every local user can read.
  io_.out << server.signInUrl() << std::endl;

  if (open) openInBrowser(server);

  std::thread watcher([&server, stopSignals] {
    int signal = 0;
    sigwait(&stopSignals, &signal);
    server.stop();
  });
  server.run();
  // When serving ended some other way, the watcher is woken with a signal it takes.
  pthread_kill(watcher.native_handle(), SIGTERM);
  watcher.join();
  return 0;
}

}  // namespace device
