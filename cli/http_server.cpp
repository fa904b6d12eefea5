// GNU libmicrohttpd in its external polling mode, driven by a thread of ours: that thread is the only one
// that touches the daemon, its connections and the table below, so the whole-request deadline needs no
// locking. libmicrohttpd bounds the request head (its per-connection memory), the number of connections and
// their idle time; the deadline on a request as a whole is ours: a connection past it has its socket shut
// down, which libmicrohttpd sees as a hang-up and closes.
#include "cli/http_server.h"

#include <microhttpd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <unordered_map>

#include "cli/listen_socket.h"

namespace torvik::cli {
namespace {

using Clock = std::chrono::steady_clock;

// How long a wait for network events lasts at most: a stop is seen within it.
constexpr std::chrono::milliseconds LONGEST_WAIT{200};

constexpr char TEXT_CONTENT_TYPE[] = "text/plain; charset=utf-8";

HttpResponse Text(int status, std::string text) {
    return {status, TEXT_CONTENT_TYPE, std::make_shared<const std::string>(std::move(text)), {}};
}

}  // namespace

class HttpServer::Impl {
  public:
    explicit Impl(std::map<std::string, HttpPage> pages) : pages_(std::move(pages)) {}
    ~Impl() { Close(); }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    std::string Open(const std::string& host, int port) {
        const ListenSocket socket = OpenListenSocket(host, port, HTTP_LISTEN_BACKLOG);
        if (socket.handle == -1) {
            return socket.error;
        }
        // The daemon takes the socket over (and closes it when it stops). MHD_USE_AUTO: epoll on Linux,
        // select on Windows. At its connection limit the daemon leaves the listening socket out of its
        // epoll set, so further connections wait in the listen queue; its select loop (Windows) accepts
        // them and closes them at once.
        daemon_ = MHD_start_daemon(
            MHD_USE_AUTO, 0, nullptr, nullptr, &Impl::OnRequest, this, MHD_OPTION_LISTEN_SOCKET,
            static_cast<MHD_socket>(socket.handle), MHD_OPTION_CONNECTION_LIMIT, HTTP_CONNECTIONS,
            MHD_OPTION_CONNECTION_MEMORY_LIMIT, HTTP_REQUEST_HEAD_BYTES, MHD_OPTION_CONNECTION_TIMEOUT,
            static_cast<unsigned>(HTTP_REQUEST_TIME.count()), MHD_OPTION_NOTIFY_CONNECTION,
            &Impl::OnConnection, this, MHD_OPTION_NOTIFY_COMPLETED, &Impl::OnCompleted, this, MHD_OPTION_END);
        if (daemon_ == nullptr) {
            return "the HTTP server could not start";
        }
        return {};
    }

    // Until RequestStop(); false when waiting for the network failed.
    bool Serve() {
        while (!stop_.load()) {
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(UntilNextDeadline());
            if (MHD_run_wait(daemon_, static_cast<std::int32_t>(wait.count())) != MHD_YES) {
                return false;
            }
            CutOverdueConnections();
        }
        return true;
    }

    void RequestStop() { stop_ = true; }

    // Closes the listening socket and every connection. Only once Serve() has returned.
    void Close() {
        if (daemon_ != nullptr) {
            MHD_stop_daemon(daemon_);
            daemon_ = nullptr;
        }
    }

  private:
    struct Connection {
        MHD_socket socket;
        Clock::time_point request_began;  // the connection's opening, or its previous answer
        bool cut = false;
    };

    Clock::duration UntilNextDeadline() const {
        const auto now = Clock::now();
        Clock::duration wait = LONGEST_WAIT;
        for (const auto& [_, connection] : connections_) {
            if (!connection.cut) {
                wait = std::min(wait, std::max(Clock::duration::zero(),
                                               connection.request_began + HTTP_REQUEST_TIME - now));
            }
        }
        return wait + std::chrono::milliseconds(1);  // rounded up: wake after the deadline, not before
    }

    void CutOverdueConnections() {
        const auto now = Clock::now();
        for (auto& [_, connection] : connections_) {
            if (!connection.cut && now - connection.request_began >= HTTP_REQUEST_TIME) {
                ShutDownConnection(static_cast<std::intptr_t>(connection.socket));
                connection.cut = true;
            }
        }
    }

    static void OnConnection(void* self, MHD_Connection* connection, void**,
                             MHD_ConnectionNotificationCode code) {
        auto& connections = static_cast<Impl*>(self)->connections_;
        if (code != MHD_CONNECTION_NOTIFY_STARTED) {
            connections.erase(connection);
            return;
        }
        const MHD_ConnectionInfo* info =
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
        if (info == nullptr) {
            return;  // not reachable with this daemon; without its socket the idle timeout alone bounds it
        }
        try {
            connections[connection] = {info->connect_fd, Clock::now()};
        } catch (const std::bad_alloc&) {
            // Out of memory: the idle timeout alone bounds this connection.
        }
    }

    static void OnCompleted(void* self, MHD_Connection* connection, void**, MHD_RequestTerminationCode) {
        auto& connections = static_cast<Impl*>(self)->connections_;
        if (const auto found = connections.find(connection); found != connections.end()) {
            found->second.request_began = Clock::now();
        }
    }

    // Called once a request's head is in, before any of its body: every request is answered here and then,
    // so a body is never read (libmicrohttpd then closes the connection after the answer).
    static MHD_Result OnRequest(void* self, MHD_Connection* connection, const char* url, const char* method,
                                const char*, const char*, std::size_t*, void**) {
        try {
            return Answer(connection, static_cast<Impl*>(self)->Respond(method, url));
        } catch (...) {
            return MHD_NO;  // out of memory: the connection is closed
        }
    }

    HttpResponse Respond(const char* method, const char* path) const {
        if (std::strcmp(method, MHD_HTTP_METHOD_GET) != 0 && std::strcmp(method, MHD_HTTP_METHOD_HEAD) != 0) {
            HttpResponse response = Text(405, "Method not allowed: this server answers GET and HEAD only.\n");
            response.headers.emplace_back("Allow", "GET, HEAD");
            return response;
        }
        const auto page = pages_.find(path);
        if (page == pages_.end()) {
            return Text(404, "Not found.\n");
        }
        return page->second();
    }

    static MHD_Result Answer(MHD_Connection* connection, const HttpResponse& answer) {
        static const auto empty = std::make_shared<const std::string>();
        // The response holds its own reference to the body until the last byte has gone out.
        auto* body = new std::shared_ptr<const std::string>(answer.body ? answer.body : empty);
        MHD_Response* response = MHD_create_response_from_buffer_with_free_callback_cls(
            (*body)->size(), const_cast<char*>((*body)->data()), &Impl::ReleaseBody, body);
        if (response == nullptr) {
            delete body;
            return MHD_NO;
        }
        bool headers_added = MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE,
                                                     answer.content_type.c_str()) == MHD_YES;
        for (const auto& [name, value] : answer.headers) {
            headers_added =
                headers_added && MHD_add_response_header(response, name.c_str(), value.c_str()) == MHD_YES;
        }
        const MHD_Result queued =
            headers_added ? MHD_queue_response(connection, static_cast<unsigned>(answer.status), response)
                          : MHD_NO;
        MHD_destroy_response(response);
        return queued;
    }

    static void ReleaseBody(void* body) { delete static_cast<std::shared_ptr<const std::string>*>(body); }

    const std::map<std::string, HttpPage> pages_;
    MHD_Daemon* daemon_ = nullptr;
    std::atomic<bool> stop_{false};
    std::unordered_map<MHD_Connection*, Connection> connections_;
};

HttpServer::HttpServer(std::map<std::string, HttpPage> pages)
    : impl_(std::make_unique<Impl>(std::move(pages))) {}

HttpServer::~HttpServer() {
    Stop();
}

std::string HttpServer::Start(const std::string& host, int port, std::function<void()> on_failure) {
    if (std::string error = impl_->Open(host, port); !error.empty()) {
        return error;
    }
    thread_ = std::thread([this, on_failure = std::move(on_failure)] {
        if (!impl_->Serve()) {
            failed_ = true;
            on_failure();
        }
    });
    return {};
}

bool HttpServer::Stop() {
    impl_->RequestStop();
    if (thread_.joinable()) {
        thread_.join();
    }
    impl_->Close();
    return !failed_;
}

}  // namespace torvik::cli
