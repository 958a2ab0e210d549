/*
 * Turns the sub-command table into roff for the manual page. roffSynopsis sets literal words bold
 * and placeholders italic; roffText turns help paragraphs into filled paragraphs and indented
 * option lists into no-fill blocks. writeManCommands emits one ".TP" entry per table row, then a
 * note for each alias. fillManPage copies a template line by line and puts the version and the
 * command list in place of its markers.
 */
#include "cli/ManPage.h"

#include "cli/CommandLine.h"

#include <istream>
#include <ostream>
#include <vector>

namespace morvia {

namespace {

// Escapes what roff would read as its own: backslashes and hyphens (which
// it would otherwise turn into typographic dashes).
std::string escaped(std::string_view text)
{
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    return out;
}

// A line roff would take as a request starts with "." or "'".
std::string lineSafe(std::string line)
{
    // The zero-width "\&" in front keeps such a line from being read as a request.
    if (!line.empty() && (line.front() == '.' || line.front() == '\''))
        line.insert(0, "\\&");
    return line;
}

bool isWordChar(char c)
{
    // '-' and '.' count as word characters, so "--html" and "OUT.fly" each stay one word and get
    // one font.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'
           || c == '.';
}

} // namespace

std::string roffSynopsis(std::string_view synopsis)
{
    std::string out;
    size_t i = 0;
    while (i < synopsis.size()) {
        // "..." is tested at every position, including inside a word, so "WORDS..." splits into an
        // italic WORDS and roman dots; "\&" keeps the dots from starting a request.
        if (synopsis.substr(i, 3) == "...") {
            out += "\\&...";
            i += 3;
            continue;
        }
        if (!isWordChar(synopsis[i])) {
            out += synopsis[i] == '\\' ? std::string("\\e") : std::string(1, synopsis[i]);
            ++i;
            continue;
        }
        size_t end = i;
        while (end < synopsis.size() && isWordChar(synopsis[end]) && synopsis.substr(end, 3) != "...")
            ++end;
        const std::string_view word = synopsis.substr(i, end - i);
        // Only the first character decides the font: "CABINET" is italic, while "--mode" starts
        // with '-' and is bold.
        const bool placeholder = word.front() >= 'A' && word.front() <= 'Z';
        out += placeholder ? "\\fI" : "\\fB";
        out += escaped(word);
        out += "\\fR";
        i = end;
    }
    return out;
}

std::string roffText(std::string_view text)
{
    std::vector<std::string> lines;
    // A final "\n" leaves no empty last line; "a\n\nb" gives the lines "a", "" and "b".
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos)
            end = text.size();
        lines.emplace_back(text.substr(at, end - at));
        at = end + 1;
    }

    std::string out;
    bool pendingBreak = false;
    bool keptOpen = false;
    for (const std::string& line : lines) {
        if (line.empty()) {
            if (keptOpen) {
                out += ".fi\n";
                keptOpen = false;
            }
            // A blank line closes any no-fill block and asks for ".IP" before the next text line.
            // No break is requested before any output exists.
            pendingBreak = !out.empty();
            continue;
        }
        const bool indented = line.front() == ' ';
        if (pendingBreak && !out.empty()) {
            out += ".IP\n";
            pendingBreak = false;
        }
        if (indented && !keptOpen) {
            out += ".nf\n";
            keptOpen = true;
        } else if (!indented && keptOpen) {
            // A plain line right after indented ones closes the no-fill block and starts a new
            // paragraph even without a blank line between them.
            out += ".fi\n.IP\n";
            keptOpen = false;
        }
        out += lineSafe(escaped(line)) + "\n";
    }
    if (keptOpen)
        out += ".fi\n";
    return out;
}

void writeManCommands(std::ostream& out)
{
    std::vector<const SubCommand*> aliased;
    for (const SubCommand& c : subCommands()) {
        out << ".TP\n" << roffSynopsis(c.synopsis) << "\n";
        // The summary is the entry's first sentence.
        std::string summary = c.summary;
        // Only an ASCII lower-case first letter is raised, and a full stop is added: "print one
        // document" becomes "Print one document.".
        if (!summary.empty() && summary[0] >= 'a' && summary[0] <= 'z')
            summary[0] = static_cast<char>(summary[0] - 'a' + 'A');
        out << lineSafe(escaped(summary)) << ".\n";
        if (*c.help)
            out << ".IP\n" << roffText(c.help);
        if (c.alias)
            aliased.push_back(&c);
    }
    // Alias notes all come after the last entry, in table order.
    for (const SubCommand* c : aliased)
        out << ".PP\n"
            << "\\fB" << escaped(c->alias) << "\\fR is accepted in place of \\fB" << escaped(c->name) << "\\fR.\n";
}

void fillManPage(std::istream& in, std::ostream& out, std::string_view version)
{
    std::string line;
    while (std::getline(in, line)) {
        if (line == "@COMMANDS@") {
            writeManCommands(out);
            continue;
        }
        // Each "@VERSION@" on the line is replaced, 9 being its length. "@COMMANDS@" is replaced
        // only when it is a whole line by itself.
        for (size_t at; (at = line.find("@VERSION@")) != std::string::npos;)
            line.replace(at, 9, version);
        out << line << '\n';
    }
}

} // namespace morvia
