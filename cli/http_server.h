// The exporter's HTTP server: read-only pages by path, served to any client within fixed bounds, whatever
// the client sends or leaves unsent. The HTTP library stays behind this header (http_server.cpp).
//
// What a client gets:
// - GET or HEAD of a page's path: the page; of any other path: 404. Any other method: 405, the request's
//   body left unread and the connection closed after the answer. Range requests get the whole page.
// - The request line and header lines together within HTTP_REQUEST_HEAD_BYTES, else 414 or 431.
// - Each request, counted from the connection's opening (or its previous answer) to the end of its answer,
//   within HTTP_REQUEST_TIME; a connection that takes longer is closed, however slowly it keeps sending.
// - At most HTTP_CONNECTIONS connections open at once; further ones wait in the listen queue
//   (HTTP_LISTEN_BACKLOG long) until one ends on Linux, and are closed at once on Windows.
// One thread serves every connection: pages are answered from memory and never wait.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace torvik::cli {

constexpr unsigned HTTP_CONNECTIONS = 128;
constexpr int HTTP_LISTEN_BACKLOG = 1024;
constexpr std::size_t HTTP_REQUEST_HEAD_BYTES = 32 * 1024;
constexpr std::chrono::seconds HTTP_REQUEST_TIME{5};

struct HttpResponse {
    int status = 200;
    std::string content_type;
    // Shared, so that a large page goes out to many clients without a copy for each.
    std::shared_ptr<const std::string> body;
    std::vector<std::pair<std::string, std::string>> headers;  // beyond Content-Type and Content-Length
};

// Answers a GET (or HEAD: the server leaves the body out) of its path. Called on the server's thread.
using HttpPage = std::function<HttpResponse()>;

class HttpServer {
  public:
    // `pages` by path ("/metrics").
    explicit HttpServer(std::map<std::string, HttpPage> pages);
    ~HttpServer();  // stops
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Listens on HOST:PORT (HOST without the brackets of an IPv6 address; an IPv6 address takes IPv4
    // connections too where the system allows it) and serves on a thread of its own until Stop().
    // `on_failure` is called on that thread if serving ends by itself. Returns an empty string, or why
    // nothing listens (the address is busy or not one of this machine's).
    std::string Start(const std::string& host, int port, std::function<void()> on_failure);

    // Closes the listening socket and every connection at once, whatever state it is in; waits for the
    // server's thread. True when the server served until asked to stop.
    bool Stop();

  private:
    class Impl;
    std::unique_ptr<Impl> impl_;
    std::thread thread_;
    std::atomic<bool> failed_{false};
};

}  // namespace torvik::cli
