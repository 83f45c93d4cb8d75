// The shipped TLS layer between a socket and a session.

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>

#include <corvane/Session.h>
#include <corvane/TlsClient.h>

namespace {

bool sendAll(int fd, const char* data, std::size_t len) {
    while (len > 0) {
        ssize_t sent = ::send(fd, data, len, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        data += sent;
        len -= static_cast<std::size_t>(sent);
    }
    return true;
}

//! [options]
// Verifies the server as the account's domain, against the system's trust
// store or, when caFile is given, against that file's authorities only.
corvane::TlsClient::Options tlsOptions(const std::string& domain, const std::string& caFile) {
    corvane::TlsClient::Options options;
    options.hostName = domain;
    options.caFile = caFile;
    return options;
}
//! [options]

//! [route]
// The application's side of one connection. Until TLS starts, bytes pass
// between the socket and the session directly; from then on every byte goes
// through the layer, both ways.
class Route {
public:
    Route(corvane::Session& session, int fd, const std::string& domain, const std::string& caFile)
        : session(session), fd(fd), tls(tlsOptions(domain, caFile)) {
        session.sigTransmitXML.connect([this](const char* text) {
            if (tls.getState() == corvane::TlsClient::Idle)
                sendAll(this->fd, text, std::strlen(text));
            else
                tls.write(text, std::strlen(text));
        });
        tls.sigToNetwork.connect([this](const char* data, std::size_t len) { sendAll(this->fd, data, len); });
        tls.sigToApplication.connect(
            [this](const char* data, std::size_t len) { this->session.push(data, static_cast<long>(len)); });
        // The certificate was refused or the connection broke: nothing more
        // passes, and no credential has been sent.
        tls.sigError.connect([this](const std::string& reason) {
            std::cerr << reason << '\n';
            ::shutdown(this->fd, SHUT_RDWR);
        });
    }

    // When the session asks for TLS: the handshake begins. Once tls.sigConnected
    // fires the server is verified, and the session is told so.
    void startTls() { tls.start(); }

    // Every block read from the socket.
    void received(const char* data, std::size_t len) {
        if (tls.getState() == corvane::TlsClient::Idle)
            session.push(data, static_cast<long>(len));
        else
            tls.pushFromNetwork(data, len);
    }

    corvane::TlsClient& layer() { return tls; }

private:
    corvane::Session& session;
    int fd;
    corvane::TlsClient tls;
};
//! [route]

}  // namespace

int main() {
    corvane::Session session;
    Route route(session, -1, "example.org", "");
    route.layer().sigConnected.connect([&route] { std::cout << "TLS up: " << route.layer().getProtocol() << '\n'; });
    return route.layer().getState() == corvane::TlsClient::Idle ? 0 : 1;
}
