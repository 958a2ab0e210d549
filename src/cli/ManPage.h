#pragma once
// The manual page's list of commands, made from the same table as --help so
// that the two cannot drift apart. The rest of the page is written by hand
// in data/morvia.1.in; tools/gen_manpage puts the list into it.

#include <iosfwd>
#include <string>
#include <string_view>

namespace morvia {

// A synopsis ("cat CABINET NODEID [--html|--text]") in roff: literal words
// bold, placeholders (upper case) italic, brackets, bars and dots roman.
std::string roffSynopsis(std::string_view synopsis);

// Help text in roff: its paragraphs filled, its indented lines (option
// lists) kept as they are written.
std::string roffText(std::string_view text);

// One ".TP" entry per command, in the order of --help.
void writeManCommands(std::ostream& out);

// Copies a page template, with "@VERSION@" replaced by `version` and a line
// "@COMMANDS@" by the list of commands.
void fillManPage(std::istream& in, std::ostream& out, std::string_view version);

} // namespace morvia
