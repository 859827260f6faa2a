// A burst of large uploads against the served phone, measured from outside: `tandrel-device serve`
// runs as its own process on a scratch device root, many clients post a 20 MiB body to
// /api/pasteboard/image at once, and the server's resident memory is read from /proc before, at
// its peak and after. Two kinds of body: bytes that are no image (refused once read) and a real
// PNG near the route's limit (decoded and put on the pasteboard).
//
//   upload_bench [--uploads N] [--png-only | --refused-only] [--peer PATH]
//
// With --peer, another build's tandrel-device (an older one, say) is run the same way, its runs
// alternating with this build's, each on a fresh device root.
//
// The goal: the peak stays within the server's body budget and a margin above its idle size, and
// after the burst it is back within a few MiB of idle; every upload is answered 200 (or the
// refusal its body earns) or 503 with Retry-After, none left hanging.
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/images/SyntheticImages.h"
#include "device/serve/HttpServer.h"
#include "device/serve/ServerRoutes.h"
#include "platform/ui/images/PngCodec.h"
#include "tests/support/TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kMiB = 1024.0 * 1024.0;
// Beyond the budget: one pasteboard write's two copies of a picture (the item and the file's
// bytes; writes are taken one at a time), the decoder's rows, the threads' stacks and the
// sockets' buffers.
constexpr double kPeakMarginMiB = 48;
constexpr double kAfterGoalMiB = 8;
// How long one client waits for its answer before it is counted as hung.
constexpr int kPatienceSeconds = 60;

// One served device, its own process.
class ServedDevice {
 public:
  ServedDevice(const std::string& program, const std::filesystem::path& root) {
    if (!runToEnd({program, "--root", root.string(), "install"})) return;
    int out[2];
    if (::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::close(out[1]);
      ::execl(program.c_str(), program.c_str(), "--root", root.c_str(), "serve", "--port", "0",
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    // The first line is the address that signs its owner in: http://127.0.0.1:PORT/signin?key=K
    // (or #key=K).
    std::string line;
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    reader_ = std::thread([fd = out[0]] {
      char buffer[4096];
      while (::read(fd, buffer, sizeof buffer) > 0) {
      }
      ::close(fd);
    });
    const auto colon = line.find(':', line.find("127.0.0.1"));
    const auto key = line.find("key=");
    if (colon == std::string::npos || key == std::string::npos) return;
    port_ = std::atoi(line.c_str() + colon + 1);
    token_ = line.substr(key + 4);
  }
  ~ServedDevice() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    if (reader_.joinable()) reader_.join();
  }

  bool ok() const { return pid_ > 0 && port_ > 0 && !token_.empty(); }
  int port() const { return port_; }
  const std::string& token() const { return token_; }

  // From /proc/PID/status, in MiB.
  double statusMiB(const std::string& field) const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.starts_with(field + ":")) return std::atof(line.c_str() + field.size() + 1) / 1024;
    }
    return -1;
  }
  double residentMiB() const { return statusMiB("VmRSS"); }
  double peakMiB() const { return statusMiB("VmHWM"); }
  // Starts the peak afresh from what is resident now.
  void resetPeak() const { std::ofstream("/proc/" + std::to_string(pid_) + "/clear_refs") << "5"; }

 private:
  static bool runToEnd(const std::vector<std::string>& argv) {
    const pid_t child = ::fork();
    if (child == 0) {
      // What it prints is not the benchmark's.
      const int quiet = ::open("/dev/null", O_WRONLY);
      if (quiet >= 0) ::dup2(quiet, 1);
      std::vector<char*> args;
      for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
  }

  pid_t pid_ = -1;
  int port_ = 0;
  std::string token_;
  std::thread reader_;
};

// One upload on a connection of its own: the answer's status (0: none came), and whether a 503
// said when to come back.
struct Answer {
  int status = 0;
  bool retryAfter = false;
};

Answer upload(const ServedDevice& device, const std::string& body) {
  Answer answer;
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return answer;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(device.port()));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval limit{kPatienceSeconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return answer;
  }
  const std::string host = "127.0.0.1:" + std::to_string(device.port());
  const std::string head =
      "POST /api/pasteboard/image HTTP/1.1\r\nHost: " + host + "\r\nOrigin: http://" + host +
      "\r\nX-Tandrel-Token: " + device.token() + "\r\nContent-Type: application/octet-stream\r\n" +
      "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  // The body goes on a thread of its own, so an answer that comes before it is all sent (a 503)
  // is read at once, as a browser would.
  std::thread sender([&] {
    for (const std::string* part : {&head, &body}) {
      std::size_t sent = 0;
      while (sent < part->size()) {
        const ssize_t n = ::send(fd, part->data() + sent, part->size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
      }
    }
  });
  std::string received;
  char buffer[4096];
  while (received.find("\r\n\r\n") == std::string::npos) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    received.append(buffer, static_cast<std::size_t>(n));
  }
  ::shutdown(fd, SHUT_RDWR);
  sender.join();
  ::close(fd);
  if (received.starts_with("HTTP/1.1 ")) answer.status = std::atoi(received.c_str() + 9);
  std::string lower = received;
  std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
  answer.retryAfter = lower.find("\r\nretry-after:") != std::string::npos;
  return answer;
}

// A real picture as large as the route takes: a camera-like photo whose grain keeps it from
// compressing, grown until its PNG comes near 20 MiB.
std::string largePng() {
  std::string best;
  for (int width = 2800;; width += 200) {
    const auto image = bench_images::makePhotoLike(width, width * 3 / 4);
    auto png = platform::PngCodec::encode(image);
    if (!png || png->size() > device::ServerRoutes::kImageBodyLimit) break;
    best = std::move(*png);
    if (best.size() > device::ServerRoutes::kImageBodyLimit * 0.85) break;
  }
  return best;
}

std::string refusedBody() {
  std::string body(device::ServerRoutes::kImageBodyLimit, '\0');
  std::mt19937_64 random(33);
  for (char& c : body) c = static_cast<char>(random());
  return body;
}

bool burst(const ServedDevice& device, const std::string& label, const std::string& body,
           int uploads, int expected) {
  // Settled: the keyboard and widget have started and the server has answered nothing yet in
  // this burst.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const double idle = device.residentMiB();
  device.resetPeak();
  const auto started = Clock::now();
  std::vector<Answer> answers(static_cast<std::size_t>(uploads));
  std::vector<std::thread> clients;
  for (int i = 0; i < uploads; ++i) {
    clients.emplace_back([&, i] { answers[static_cast<std::size_t>(i)] = upload(device, body); });
  }
  for (auto& client : clients) client.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  const double peak = device.peakMiB();
  // What the server gives back it gives back as the last body goes; a moment for the last
  // answer's threads to finish.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const double after = device.residentMiB();

  std::map<int, int> statuses;
  int unanswered = 0, busyWithoutRetry = 0, unexpected = 0;
  for (const auto& answer : answers) {
    ++statuses[answer.status];
    if (answer.status == 0) ++unanswered;
    if (answer.status == 503 && !answer.retryAfter) ++busyWithoutRetry;
    if (answer.status != 0 && answer.status != 503 && answer.status != expected) ++unexpected;
  }
  std::string counts;
  for (const auto& [status, count] : statuses) {
    counts += (counts.empty() ? "" : " ") + std::to_string(status) + "x" + std::to_string(count);
  }
  const double budget = static_cast<double>(device::HttpServer::Limits{}.bodyBudget) / kMiB;
  const bool peakMet = peak - idle <= budget + kPeakMarginMiB;
  const bool afterMet = after - idle <= kAfterGoalMiB;
  const bool answersMet = unanswered == 0 && busyWithoutRetry == 0 && unexpected == 0;
  const char* name = label.c_str();
  std::printf("%-14s %d x %.1f MiB in %.2f s: answers %s%s\n", name, uploads, body.size() / kMiB,
              seconds, counts.c_str(), answersMet ? "" : "  (some unanswered, or not as expected)");
  std::printf(
      "%-14s RSS idle %.1f MiB, peak %.1f MiB (+%.1f; goal <= budget %.0f + %.0f) %s, "
      "after %.1f MiB (+%.1f; goal <= %.0f) %s\n",
      name, idle, peak, peak - idle, budget, kPeakMarginMiB, peakMet ? "met" : "MISSED", after,
      after - idle, kAfterGoalMiB, afterMet ? "met" : "MISSED");
  std::fflush(stdout);
  return peakMet && afterMet && answersMet;
}

}  // namespace

int main(int argc, char** argv) {
  int uploads = 48;
  bool png = true, refused = true;
  std::string peer;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--uploads" && i + 1 < argc) {
      uploads = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--png-only") {
      refused = false;
    } else if (arg == "--refused-only") {
      png = false;
    } else if (arg == "--peer" && i + 1 < argc) {
      peer = argv[++i];
    } else {
      std::fprintf(stderr,
                   "usage: upload_bench [--uploads N] [--png-only | --refused-only] "
                   "[--peer PATH]\n");
      return 2;
    }
  }
  const std::string picture = png ? largePng() : std::string();
  const std::string noise = refused ? refusedBody() : std::string();
  if (png && picture.empty()) {
    std::fprintf(stderr, "upload_bench: cannot make a large PNG\n");
    return 1;
  }
  std::printf("body budget %.0f MiB, body limit %.0f MiB\n",
              static_cast<double>(device::HttpServer::Limits{}.bodyBudget) / kMiB,
              device::ServerRoutes::kImageBodyLimit / kMiB);
  std::vector<std::pair<std::string, std::string>> programs = {{"", TANDREL_DEVICE_EXE}};
  if (!peer.empty()) programs.emplace_back("peer ", peer);
  bool met = true;
  for (int turn = 0; turn < 2; ++turn) {
    for (const auto& [prefix, program] : programs) {
      testing_support::TempDir root;
      ServedDevice device(program, root.path());
      if (!device.ok()) {
        std::fprintf(stderr, "upload_bench: %s did not start serving\n", program.c_str());
        return 1;
      }
      // Twice each, the refused bodies first: what a burst leaves behind shows in the next
      // one's idle size. Only this build's figures are held to the goal.
      for (int round = 0; round < 2; ++round) {
        bool thisMet = true;
        if (refused) thisMet = burst(device, prefix + "refused", noise, uploads, 415) && thisMet;
        if (png) thisMet = burst(device, prefix + "png", picture, uploads, 200) && thisMet;
        if (prefix.empty()) met = met && thisMet;
      }
    }
  }
  return met ? 0 : 1;
}
