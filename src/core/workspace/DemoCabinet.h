#pragma once
// The demonstration cabinet: a small knowledge base in Chinese and English,
// built through the same core operations the program uses.

#include <map>
#include <string>

namespace morvia {

// pictures: file name ("sunset.png", ...) -> bytes. Returns false and sets
// error when the cabinet cannot be made.
bool makeDemoCabinet(const std::string& path, const std::map<std::string, std::string>& pictures, std::string& error);

} // namespace morvia
