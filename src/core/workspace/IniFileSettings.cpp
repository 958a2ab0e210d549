/*
 * Keeps an INI file as its raw lines in memory, so lines that no call changes are written back
 * exactly as read. The constructor loads the lines once. value() scans them for a section header
 * and then a key. setValue() either replaces the matching line or inserts a new one, then writes
 * the whole file to a temporary file and renames it over the target. Values go through escape()
 * when written and unescape() when read, which keeps the quoting and backslash escapes readable by
 * the window's own settings file.
 */
#include "core/workspace/IniFileSettings.h"

#include "core/text/Encoding.h"
#include "core/text/Number.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace morvia {
namespace fs = std::filesystem;

namespace {

// Strips spaces, tabs and carriage returns from both ends; the carriage return covers CRLF files,
// whose lines still end in "\r" after getline.
std::string trim(const std::string& s)
{
    return std::string(trimmed(s, " \t\r"));
}

// Reads a value the way QSettings writes it: optionally in double quotes, with
// backslash escapes (\\ \" \n \t \xHHHH).
std::string unescape(const std::string& raw)
{
    std::string s = trim(raw);
    // Only a pair of quotes at both ends is stripped, so `"a,b"` reads as a,b, while a lone `"` is
    // kept as text.
    bool quoted = s.size() >= 2 && s.front() == '"' && s.back() == '"';
    if (quoted)
        s = s.substr(1, s.size() - 2);
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // A backslash as the very last character has nothing after it to escape and is kept as it
        // stands.
        if (s[i] != '\\' || i + 1 >= s.size()) {
            out.push_back(s[i]);
            continue;
        }
        char n = s[++i];
        switch (n) {
        case 'n':
            out.push_back('\n');
            break;
        case 't':
            out.push_back('\t');
            break;
        case 'r':
            out.push_back('\r');
            break;
        case 'x': {
            char32_t cp = 0;
            int digits = 0;
            // Reads at most four hex digits and stops at the first character that is not one, so
            // "\x41z" gives code point 0x41 followed by "z"; with no digits, cp stays 0 and is
            // still passed to appendUtf8.
            while (digits < 4 && i + 1 < s.size() && hexDigitValue(s[i + 1]) >= 0) {
                cp = cp * 16 + static_cast<char32_t>(hexDigitValue(s[++i]));
                ++digits;
            }
            appendUtf8(out, cp);
            break;
        }
        default:
            // Any other escaped character stands for itself, which covers the `\\` and `\"` pairs.
            out.push_back(n);
            break;
        }
    }
    return out;
}

std::string escape(const std::string& value)
{
    // Quotes are added when the value holds a comma, semicolon, equals sign or quote, or has
    // blanks at either end that trim() would drop on reading; for example " x" is written as `"
    // x"`.
    bool needsQuotes = value.find_first_of(",;=\"") != std::string::npos || value != trim(value);
    std::string out;
    for (char c : value) {
        if (c == '\\' || c == '"')
            out.push_back('\\');
        // A newline is written as the two characters \n, so the entry stays on one line of the
        // file.
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out.push_back(c);
    }
    return needsQuotes ? "\"" + out + "\"" : out;
}

} // namespace

IniFileSettings::IniFileSettings(std::string path)
    : m_path(std::move(path))
{
    // The file is read only here; changes made to it afterwards by another writer are not seen,
    // and each save writes these lines back.
    load();
}

std::string IniFileSettings::defaultPath()
{
    // The same file as the window's QSettings: Qt takes XDG_CONFIG_HOME when it
    // is set (a relative value against the current folder), else HOME/.config,
    // with "/" standing in for a missing HOME. The path is made absolute now,
    // because opening a cabinet changes the current folder. Built with
    // fs::path: GCC 12 at -O3 reports a false -Wrestrict inside libstdc++ for
    // the same concatenation written with std::string.
    fs::path base;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        base = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = fs::path(home) / ".config";
    else
        base = fs::path("/") / ".config";
    std::error_code ec;
    // If making the path absolute fails, base keeps the value taken from the environment, which
    // may be relative.
    fs::path absolute = fs::absolute(base, ec);
    if (!ec)
        base = absolute.lexically_normal();
    return (base / "Morvia" / "Morvia.conf").string();
}

void IniFileSettings::load()
{
    m_lines.clear();
    // A missing or unreadable file leaves m_lines empty, so the first setValue starts a fresh
    // file.
    std::ifstream in(m_path);
    std::string line;
    while (std::getline(in, line))
        m_lines.push_back(line);
}

bool IniFileSettings::save() const
{
    std::error_code ec;
    // Errors here are ignored; a missing folder shows up instead as a failed write below.
    fs::create_directories(fs::path(m_path).parent_path(), ec);
    const std::string temp = m_path + ".tmp";
    {
        std::ofstream out(temp, std::ios::trunc);
        for (const auto& l : m_lines)
            out << l << '\n';
        if (!out)
            return false;
    }
    // If the rename fails, the temporary file stays behind and false is returned; setValue does
    // not look at the result.
    fs::rename(temp, m_path, ec);
    return !ec;
}

std::string IniFileSettings::value(const std::string& section, const std::string& name) const
{
    std::string current;
    // Lines before any header count as the section with an empty name. When a key repeats, the
    // first match is returned.
    for (const auto& line : m_lines) {
        std::string t = trim(line);
        if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
            current = t.substr(1, t.size() - 2);
            continue;
        }
        size_t eq = t.find('=');
        // Keys are compared after trimming, so "key = v" matches "key"; a line with no '=' never
        // matches.
        if (current == section && eq != std::string::npos && trim(t.substr(0, eq)) == name)
            return unescape(t.substr(eq + 1));
    }
    // A missing key and an empty value both give the empty string.
    return std::string();
}

void IniFileSettings::setValue(const std::string& section, const std::string& name, const std::string& value)
{
    const std::string entry = name + "=" + escape(value);
    std::string current;
    // sectionEnd is the index just after the section header or after its last non-empty line,
    // which is where a new key goes; npos means the section was not found.
    size_t sectionEnd = std::string::npos;
    for (size_t i = 0; i < m_lines.size(); ++i) {
        std::string t = trim(m_lines[i]);
        if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
            // The next header after the wanted section ends the search, so a later section with
            // the same name is never looked at.
            if (current == section)
                break;
            current = t.substr(1, t.size() - 2);
            if (current == section)
                sectionEnd = i + 1;
            continue;
        }
        if (current != section)
            continue;
        // Blank lines do not move sectionEnd, so a new key goes right after the last entry and
        // before the blank separator. With "[A]", "x=1", "", "[B]", adding y to A gives sectionEnd
        // 2, and the lines become "[A]", "x=1", "y=…", "", "[B]".
        if (!t.empty())
            sectionEnd = i + 1;
        size_t eq = t.find('=');
        if (eq != std::string::npos && trim(t.substr(0, eq)) == name) {
            // Only the first matching line is replaced, and the file is saved at once.
            m_lines[i] = entry;
            save();
            return;
        }
    }
    // A missing section is added at the end of the file, after one blank separator line unless the
    // file is empty or already ends with a blank line.
    if (sectionEnd == std::string::npos) {
        if (!m_lines.empty() && !trim(m_lines.back()).empty())
            m_lines.push_back("");
        m_lines.push_back("[" + section + "]");
        m_lines.push_back(entry);
    } else {
        m_lines.insert(m_lines.begin() + static_cast<long>(sectionEnd), entry);
    }
    save();
}

} // namespace morvia
