#include "device/serve/HttpServer.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <limits>
#include <mutex>
#include <vector>

#include "device/serve/BodyBudget.h"
#include "platform/foundation/LongRunningHeap.h"

namespace device {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return beast::iequals(beast::string_view(a.data(), a.size()),
                        beast::string_view(b.data(), b.size()));
}

std::string text(beast::string_view view) { return std::string(view.data(), view.size()); }

// What a client told to come back later waits: about as long as the bodies ahead of it take.
constexpr const char* kRetryAfterSeconds = "1";
// A closing connection reads and drops this much of what is still coming when it does not know
// how much that is, so the client gets its answer rather than a reset.
constexpr std::uint64_t kDrainedBeforeClose = 1024 * 1024;
// What it reads past the rest of a declared body: a request the client sent after it.
constexpr std::uint64_t kDrainedPastBody = 64 * 1024;
// A body from this size up leaves enough behind in the allocator to be worth trimming for.
constexpr std::uint64_t kTrimmedAfter = 1024 * 1024;

std::chrono::steady_clock::duration seconds(double value) {
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(value));
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string decodeQueryPart(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      decoded += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 &&
               hexDigit(text[i + 2]) >= 0) {
      decoded += static_cast<char>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2]));
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  return decoded;
}

// What the client sent is not HTTP (as against a client that left or went quiet, which is only
// closed).
bool isMalformed(beast::error_code ec) {
  return ec && ec.category() == http::make_error_code(http::error::bad_method).category() &&
         ec != http::error::end_of_stream && ec != http::error::partial_message &&
         ec != http::error::need_more && ec != http::error::need_buffer;
}

// One chunk of a chunked body.
std::string chunk(std::string_view data) {
  char size[20];
  const int length = std::snprintf(size, sizeof size, "%zx\r\n", data.size());
  std::string framed(size, static_cast<std::size_t>(length));
  framed += data;
  framed += "\r\n";
  return framed;
}

}  // namespace

std::optional<std::string_view> HttpRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (equalsIgnoringCase(key, name)) return std::string_view(value);
  }
  return std::nullopt;
}

std::optional<std::string> HttpRequest::param(std::string_view name) const {
  std::string_view rest = query;
  while (!rest.empty()) {
    const std::size_t end = rest.find('&');
    const std::string_view pair = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    const std::size_t equals = pair.find('=');
    if (decodeQueryPart(pair.substr(0, equals)) != name) continue;
    return equals == std::string_view::npos ? std::string() : decodeQueryPart(pair.substr(equals + 1));
  }
  return std::nullopt;
}

void HttpResponse::setHeader(std::string name, std::string value) {
  for (auto& [key, existing] : headers) {
    if (equalsIgnoringCase(key, name)) {
      existing = std::move(value);
      return;
    }
  }
  headers.emplace_back(std::move(name), std::move(value));
}

void HttpResponse::setContent(std::string content, std::string contentType) {
  body = std::move(content);
  setHeader("Content-Type", std::move(contentType));
}

namespace {
class Connection;
}  // namespace

struct HttpServer::Impl {
  Impl(Limits givenLimits, Handlers givenHandlers)
      : limits(givenLimits),
        handlers(std::move(givenHandlers)),
        bodies(std::max(limits.bodyBudget, limits.largestBody)),
        workers(limits.workers) {}

  void accept();
  // Event streams are looked over by one timer rather than each keeping timers of its own, which
  // an event would reset on every stream it goes to.
  void watch(const std::shared_ptr<Connection>& stream);
  void sweep();
  // From any thread: `stream` has events to take. The streams woken between two turns of the loop
  // are pumped by one task, so an event published to fifty pages wakes the loop once rather than
  // fifty times, each wake a system call on the publishing thread that holds the loop back.
  void wake(std::weak_ptr<Connection> stream);
  void pumpWoken();

  Limits limits;
  Handlers handlers;
  // Before the loop, so it outlives every connection (each gives back what it holds as it goes).
  BodyBudget bodies;
  net::io_context loop{1};
  // The loop runs until `stop`, not until it runs out of work: with every request of the moment on
  // a worker and no accept waiting (one that failed), it would otherwise return, and the answers
  // posted back to it would never go out.
  net::executor_work_guard<net::io_context::executor_type> running{loop.get_executor()};
  tcp::acceptor acceptor{loop};
  // When the process is out of descriptors, accepting waits a moment rather than spinning.
  net::steady_timer acceptPause{loop};
  net::thread_pool workers;
  int port = 0;
  std::vector<std::weak_ptr<Connection>> streams;
  std::atomic<std::size_t> lingering{0};
  net::steady_timer sweepTimer{loop};
  bool sweeping = false;
  std::mutex wokenMutex;
  std::vector<std::weak_ptr<Connection>> woken;
  // Only the loop touches it.
  std::vector<std::weak_ptr<Connection>> pumping;
};

namespace {

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(HttpServer::Impl& server, tcp::socket socket)
      : server_(server), stream_(std::move(socket)) {}
  // The server's workers may be gone by now, so nothing is handed to them.
  ~Connection() { giveBackRoom(false); }

  void start() { readHead(server_.limits.readSeconds); }

  // For an event stream, from the server's sweep: false once it has ended. A write held past the
  // write timeout (a client that stopped reading) ends it; a stream silent past the keep-alive
  // interval gets a comment.
  bool sweep(std::chrono::steady_clock::time_point now) {
    if (closed_) return false;
    if (writing_) {
      if (now - lastWrite_ > seconds(limits().writeSeconds)) close();
    } else if (now - lastWrite_ >= seconds(limits().eventKeepAliveSeconds)) {
      writeEvents(chunk(": keep-alive\n\n"));
    }
    return !closed_;
  }

  // For an event stream, on the loop once its source woke it: sends what is waiting, unless a
  // write is still out (its completion pumps again).
  void pumpEvents() {
    if (closed_ || writing_) return;
    auto waiting = events_->take();
    if (!waiting) {
      ending_ = true;
      return writeEvents("0\r\n\r\n");
    }
    if (waiting->empty()) return;
    writeEvents(chunk(*waiting));
  }

 private:
  const HttpServer::Limits& limits() const { return server_.limits; }

  void readHead(double timeoutSeconds) {
    parser_.emplace();
    parser_->header_limit(limits().headBytes);
    // A declared length is held to the largest any route takes once the head is read, so that its
    // refusal knows how much is still coming; the gate then holds it to the route's own, and a
    // chunked body is counted against that as it comes. (Not `none` here: this Beast compares it
    // as below every length.)
    parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
    stream_.expires_after(seconds(timeoutSeconds));
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              self->onHead(ec);
                            });
  }

  void onHead(beast::error_code ec) {
    if (ec == http::error::header_limit) return refuse(431, "the request's head is too large");
    if (ec == http::error::body_limit) return refuse(413, "body too large");
    if (isMalformed(ec)) return refuse(400, "malformed request");
    // The client left, went quiet, or sent nothing more on a kept-alive connection.
    if (ec) return close();
    if (const auto declared = parser_->content_length();
        declared && *declared > limits().largestBody) {
      return refuse(413, "body too large");
    }

    const auto& head = parser_->get();
    request_ = HttpRequest{};
    request_.method = text(head.method_string());
    request_.target = text(head.target());
    if (request_.target.size() > limits().targetBytes) return refuse(414, "the URL is too long");
    const std::size_t question = request_.target.find('?');
    request_.path = request_.target.substr(0, question);
    if (question != std::string::npos) request_.query = request_.target.substr(question + 1);
    for (const auto& field : head) {
      if (request_.headers.size() == limits().headerCount) {
        return refuse(431, "the request has too many headers");
      }
      request_.headers.emplace_back(text(field.name_string()), text(field.value()));
    }
    keepAlive_ = head.keep_alive();
    // Bodies are read as sent: one compressed could inflate far past what its route allows.
    if (const auto encoding = request_.header("Content-Encoding");
        encoding && !equalsIgnoringCase(*encoding, "identity")) {
      return refuse(415, "compressed bodies are not accepted");
    }
    if (const auto transfer = request_.header("Transfer-Encoding");
        transfer && !equalsIgnoringCase(*transfer, "chunked")) {
      return refuse(501, "only chunked transfer coding is accepted");
    }

    if (auto refusal = server_.handlers.admit(request_)) {
      refusal->close = true;
      return send(std::move(*refusal));
    }
    const std::uint64_t bodyLimit = server_.handlers.bodyLimit(request_);
    if (const auto declared = parser_->content_length(); declared && *declared > bodyLimit) {
      return refuse(413, "body too large");
    }
    parser_->body_limit(bodyLimit);
    if (parser_->is_done()) return readBody();
    // A body sent in chunks may grow to its route's limit, so that much is set aside for it.
    const auto declared = parser_->content_length();
    waitForRoom(declared ? *declared : bodyLimit, !declared);
  }

  // --- the bodies' budget ---

  // Reads the body once `bytes` of the budget are held for it: at once when they fit, or when the
  // bodies ahead have gone; a body that waits past its time is told to come back later. Nothing
  // of it is read meanwhile, so a waiting client costs its socket and head.
  void waitForRoom(std::uint64_t bytes, bool chunked) {
    if (bytes == 0) return admitBody(0, chunked);
    // The line holds the connection until its room comes: once the budget has taken the bytes for
    // it, the wait's timer may still end first and let go of its own hold, and a connection gone
    // by the time its room arrives would close with its body unread, a reset instead of an answer.
    auto granted = [self = shared_from_this(), bytes, chunked] {
      net::post(self->stream_.get_executor(),
                [self, bytes, chunked] { self->admitBody(bytes, chunked); });
    };
    const auto reservation = server_.bodies.reserve(bytes, std::move(granted));
    if (reservation.outcome == BodyBudget::Outcome::taken) return admitBody(bytes, chunked);
    if (reservation.outcome == BodyBudget::Outcome::neverFits) {
      return refuse(413, "body too large");
    }
    roomTimer_.emplace(stream_.get_executor());
    roomTimer_->expires_after(seconds(limits().bodyWaitSeconds));
    roomTimer_->async_wait(
        [self = shared_from_this(), ticket = reservation.ticket, bytes](beast::error_code ec) {
          if (ec) return;
          // Still in line: it leaves, and asks again later. Otherwise its room came as the wait
          // ended, and the body is on its way in.
          if (self->server_.bodies.cancel(ticket)) self->refuseForNow(bytes);
        });
  }

  void admitBody(std::uint64_t bytes, bool chunked) {
    heldBytes_ = bytes;
    if (roomTimer_) roomTimer_->cancel();
    if (closed_) return dropBody();
    // Its buffer is made that size now, rather than doubled into past it as it grows; pages it
    // never fills cost nothing.
    if (chunked) parser_->get().body().reserve(static_cast<std::size_t>(bytes));
    const auto expect = request_.header("Expect");
    if (expect && equalsIgnoringCase(*expect, "100-continue") && !parser_->is_done()) {
      // Told to send its body only now that the gate let it through.
      auto self = shared_from_this();
      auto line = std::make_shared<std::string>("HTTP/1.1 100 Continue\r\n\r\n");
      stream_.expires_after(seconds(limits().writeSeconds));
      net::async_write(stream_, net::buffer(*line),
                       [self, line](beast::error_code written, std::size_t) {
                         if (written) return self->close();
                         self->readBody();
                       });
      return;
    }
    readBody();
  }

  void refuseForNow(std::uint64_t bodyBytes) {
    HttpResponse response =
        server_.handlers.refusal(503, "the server is busy reading other bodies; try again shortly");
    response.setHeader("Retry-After", kRetryAfterSeconds);
    response.close = true;
    // A chunked body may come to what its route allows (a declared one, to what it declared).
    if (!parser_->content_length()) drainLimit_ = bodyBytes + kDrainedPastBody;
    send(std::move(response));
  }

  // Lets go of the request's body, then of its room in the budget: its bytes are freed before
  // another body may take them. From the loop, or from the worker that handled the request
  // (the loop touches neither meanwhile).
  void dropBody() {
    if (parser_) std::string().swap(parser_->get().body());
    std::string().swap(request_.body);
    giveBackRoom();
  }

  void giveBackRoom(bool trim = true) {
    const std::uint64_t held = heldBytes_.exchange(0);
    if (held == 0) return;
    server_.bodies.release(held);
    // What the allocator keeps of a large body's decoding and copies goes back too, on a worker
    // thread, never holding the loop up.
    if (trim && held >= kTrimmedAfter) {
      net::post(server_.workers, [] { platform::LongRunningHeap::giveBackFreed(); });
    }
  }

  void readBody() {
    if (parser_->is_done()) return onBody({});
    stream_.expires_after(seconds(limits().readSeconds));
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) {
                       self->onBody(ec);
                     });
  }

  void onBody(beast::error_code ec) {
    if (ec == http::error::body_limit) return refuse(413, "body too large");
    if (isMalformed(ec)) return refuse(400, "malformed request");
    if (ec) return close();
    request_.body = std::move(parser_->get().body());
    stream_.expires_never();
    net::post(server_.workers, [self = shared_from_this()] {
      HttpResponse response;
      try {
        self->server_.handlers.handle(self->request_, response);
      } catch (const std::exception& error) {
        response = self->server_.handlers.refusal(500, error.what());
      }
      self->dropBody();
      net::post(self->stream_.get_executor(),
                [self, answer = std::move(response)]() mutable { self->send(std::move(answer)); });
    });
  }

  void refuse(int status, const std::string& reason) {
    dropBody();
    HttpResponse response = server_.handlers.refusal(status, reason);
    response.close = true;
    send(std::move(response));
  }

  void send(HttpResponse response) {
    if (response.events) return startEvents(std::move(response));
    auto message = std::make_shared<http::response<http::string_body>>();
    message->version(11);
    message->result(static_cast<unsigned>(response.status));
    for (auto& [name, value] : response.headers) {
      message->set(beast::string_view(name.data(), name.size()),
                   beast::string_view(value.data(), value.size()));
    }
    message->body() = std::move(response.body);
    const bool keepAlive = keepAlive_ && !response.close;
    message->keep_alive(keepAlive);
    message->prepare_payload();
    stream_.expires_after(seconds(limits().writeSeconds));
    http::async_write(stream_, *message,
                      [self = shared_from_this(), message, keepAlive](beast::error_code ec,
                                                                      std::size_t) {
                        if (ec) return self->close();
                        if (!keepAlive) return self->closeAfterSending();
                        self->readHead(self->limits().idleSeconds);
                      });
  }

  // Closing with unread bytes waiting would reset the connection, and a client still sending
  // would see its sends fail before it reads the answer it was sent; what it still sends is read
  // and dropped for a moment first, up to what its request still owes.
  void closeAfterSending() {
    lingering_ = true;
    ++server_.lingering;
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    drainLimit_ = std::max(drainLimit_, stillComing());
    stream_.expires_after(seconds(limits().lingerSeconds));
    drain();
  }

  // What the client may still send: the rest of a body it declared but the server did not read
  // (never more than the largest a route reads), then a request after it.
  std::uint64_t stillComing() const {
    if (!parser_ || !parser_->is_header_done() || parser_->is_done()) return kDrainedBeforeClose;
    const auto remaining = parser_->content_length_remaining();
    if (!remaining) return kDrainedBeforeClose;
    // What came with the head is read already.
    const std::uint64_t buffered = buffer_.size();
    const std::uint64_t owed = *remaining > buffered ? *remaining - buffered : 0;
    return std::max(
        kDrainedBeforeClose,
        std::min(owed, std::max(limits().largestBody, kDrainedBeforeClose)) + kDrainedPastBody);
  }

  // Never reads past the limit, so a client that sends more is cut off with it unread.
  void drain() {
    if (drainedBytes_ >= drainLimit_) return close();
    const std::size_t most = static_cast<std::size_t>(
        std::min<std::uint64_t>(sizeof drained_, drainLimit_ - drainedBytes_));
    stream_.async_read_some(net::buffer(drained_, most),
                            [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                              self->drainedBytes_ += n;
                              if (ec) return self->close();
                              self->drain();
                            });
  }

  void close() {
    if (closed_) return;
    closed_ = true;
    if (lingering_) --server_.lingering;
    events_.reset();
    if (roomTimer_) roomTimer_->cancel();
    dropBody();
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.close();
  }

  // --- event streams ---

  void startEvents(HttpResponse response) {
    stream_.expires_never();
    events_ = std::move(response.events);
    server_.watch(shared_from_this());
    std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n";
    for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
    head += "\r\n";
    if (!response.body.empty()) head += chunk(response.body);
    events_->listen([weak = weak_from_this(), &server = server_] { server.wake(weak); });
    // A client sends nothing more on an event stream; when its side ends, it has gone, and the
    // stream ends at once rather than at its next write.
    stream_.socket().async_read_some(net::buffer(drained_),
                                     [self = shared_from_this()](beast::error_code, std::size_t) {
                                       self->close();
                                     });
    writeEvents(std::move(head));
  }

  void writeEvents(std::string bytes) {
    writing_ = true;
    lastWrite_ = std::chrono::steady_clock::now();
    outgoing_ = std::move(bytes);
    net::async_write(stream_.socket(), net::buffer(outgoing_),
                     [self = shared_from_this()](beast::error_code ec, std::size_t) {
                       self->writing_ = false;
                       if (ec || self->ending_) return self->close();
                       self->pumpEvents();
                     });
  }

  HttpServer::Impl& server_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  HttpRequest request_;
  bool keepAlive_ = false;
  bool closed_ = false;
  char drained_[4096];
  std::size_t drainedBytes_ = 0;
  std::uint64_t drainLimit_ = 0;
  bool lingering_ = false;
  // The budget's bytes this connection's body holds, and the wait for them.
  std::atomic<std::uint64_t> heldBytes_{0};
  std::optional<net::steady_timer> roomTimer_;

  std::shared_ptr<HttpEventSource> events_;
  std::chrono::steady_clock::time_point lastWrite_;
  std::string outgoing_;
  bool writing_ = false;
  bool ending_ = false;
};

}  // namespace

void HttpServer::Impl::watch(const std::shared_ptr<Connection>& stream) {
  streams.push_back(stream);
  if (sweeping) return;
  sweeping = true;
  sweepTimer.expires_after(
      seconds(std::min({1.0, limits.writeSeconds, limits.eventKeepAliveSeconds})));
  sweepTimer.async_wait([this](beast::error_code ec) {
    sweeping = false;
    if (!ec) sweep();
  });
}

void HttpServer::Impl::sweep() {
  const auto now = std::chrono::steady_clock::now();
  std::vector<std::shared_ptr<Connection>> open;
  for (const auto& weak : streams) {
    if (const auto stream = weak.lock(); stream && stream->sweep(now)) open.push_back(stream);
  }
  streams.clear();
  for (const auto& stream : open) watch(stream);
}

void HttpServer::Impl::wake(std::weak_ptr<Connection> stream) {
  bool first = false;
  {
    const std::lock_guard lock(wokenMutex);
    first = woken.empty();
    woken.push_back(std::move(stream));
  }
  if (first) net::post(loop, [this] { pumpWoken(); });
}

void HttpServer::Impl::pumpWoken() {
  {
    const std::lock_guard lock(wokenMutex);
    pumping.swap(woken);
  }
  for (const auto& weak : pumping) {
    if (const auto stream = weak.lock()) stream->pumpEvents();
  }
  pumping.clear();
}

void HttpServer::Impl::accept() {
  acceptor.async_accept(loop, [this](beast::error_code ec, tcp::socket socket) {
    if (ec == net::error::operation_aborted || !acceptor.is_open()) return;
    if (ec) {
      acceptPause.expires_after(std::chrono::milliseconds(50));
      acceptPause.async_wait([this](beast::error_code waited) {
        if (!waited) accept();
      });
      return;
    }
    beast::error_code ignored;
    // A picture or a field's text goes out in small writes; none should wait for an
    // acknowledgement.
    socket.set_option(tcp::no_delay(true), ignored);
    std::make_shared<Connection>(*this, std::move(socket))->start();
    accept();
  });
}

HttpServer::HttpServer(Limits limits, Handlers handlers)
    : impl_(std::make_unique<Impl>(limits, std::move(handlers))) {}

HttpServer::~HttpServer() {
  stop();
  // Requests being handled finish (their answers go nowhere); none still queued starts.
  impl_->workers.stop();
  impl_->workers.join();
  // The connections that go with the loop give their room back, and no waiter may then be let
  // into a loop that is going.
  impl_->bodies.dropWaiters();
}

bool HttpServer::listen(int port, std::string* error) {
  beast::error_code ec;
  const tcp::endpoint endpoint(net::ip::make_address_v4("127.0.0.1"),
                               static_cast<unsigned short>(port));
  tcp::acceptor& acceptor = impl_->acceptor;
  acceptor.open(endpoint.protocol(), ec);
  // Only a port left in TIME_WAIT is reused: never SO_REUSEPORT, which would let a second device
  // bind the port this one serves and share its connections.
  if (!ec) acceptor.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(impl_->limits.backlog, ec);
  if (ec) {
    beast::error_code ignored;
    acceptor.close(ignored);
    *error = port == 0 ? "cannot listen on 127.0.0.1"
                       : "port " + std::to_string(port) +
                             " on 127.0.0.1 is taken (or not allowed); choose another with --port N";
    return false;
  }
  impl_->port = acceptor.local_endpoint().port();
  impl_->accept();
  return true;
}

int HttpServer::port() const { return impl_->port; }

void HttpServer::run() { impl_->loop.run(); }

void HttpServer::stop() { impl_->loop.stop(); }

const BodyBudget& HttpServer::bodies() const {
  return impl_->bodies;
}

std::size_t HttpServer::lingering() const {
  return impl_->lingering;
}

}  // namespace device
