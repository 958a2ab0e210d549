#pragma once
// Real sockets against a real server in the test process.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace morvia::test {

// A port range of this process's own, so parallel test processes do not meet,
// below the ports the system hands out to outgoing connections (32768 and up
// on Linux): one of those lingering after a closed connection would hold a
// port the test expects free.
inline int testPortBase()
{
    return 12000 + static_cast<int>(::getpid() % 1000) * 20; // 20 ports each
}

inline int connectTo(int port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads until the peer closes or nothing arrives for `quiet`.
inline std::string readAll(int fd, std::chrono::milliseconds quiet = std::chrono::milliseconds(5000),
                           bool* closedByPeer = nullptr)
{
    std::string out;
    char buf[65536];
    if (closedByPeer)
        *closedByPeer = false;
    while (true) {
        pollfd p{fd, POLLIN, 0};
        int rc = ::poll(&p, 1, static_cast<int>(quiet.count()));
        if (rc <= 0)
            break;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) {
            if (closedByPeer)
                *closedByPeer = true;
            break;
        }
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

// Sends the pieces with a pause between them and returns the whole answer.
inline std::string exchange(int port, const std::vector<std::string>& pieces,
                            std::chrono::milliseconds pause = std::chrono::milliseconds(0))
{
    int fd = connectTo(port);
    if (fd < 0)
        return "<connect failed>";
    for (size_t i = 0; i < pieces.size(); ++i) {
        ::send(fd, pieces[i].data(), pieces[i].size(), MSG_NOSIGNAL);
        if (i + 1 < pieces.size() && pause.count())
            std::this_thread::sleep_for(pause);
    }
    std::string out = readAll(fd);
    ::close(fd);
    return out;
}

inline std::string get(int port, const std::string& path, const std::string& host = "127.0.0.1")
{
    return exchange(port, {"GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n"});
}

// The answer with the Last-Modified value blanked, after checking its form.
inline std::string normalized(const std::string& answer)
{
    static const std::regex lastModified(
        "Last-Modified: (Mon|Tue|Wed|Thu|Fri|Sat|Sun), \\d\\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
        "\\d{4} \\d\\d:\\d\\d:\\d\\d GMT\r\n");
    return std::regex_replace(answer, lastModified, "Last-Modified: *\r\n");
}

inline std::string bodyOf(const std::string& answer)
{
    size_t end = answer.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : answer.substr(end + 4);
}

} // namespace morvia::test
