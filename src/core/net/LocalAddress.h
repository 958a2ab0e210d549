#pragma once
// The address of the program's own content server as its pages and stored
// bodies name it: "http://127.0.0.1:PORT". One value, built in one place,
// passed wherever a page, the editor or the save pipeline needs it.

#include <string>

namespace morvia {

class LocalAddress
{
public:
    explicit LocalAddress(int port)
        : m_port(port)
    {
    }

    int port() const { return m_port; }
    // "http://127.0.0.1:PORT", without a slash at the end.
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    // origin() + path; path begins with "/".
    std::string url(const std::string& path) const { return origin() + path; }

private:
    int m_port;
};

} // namespace morvia
