#pragma once
// The picture list of a document (TContent.Link): MD5 digests of 32
// hexadecimal digits, each followed by "|". A TImages row lives as long as
// some document's list names its digest. Saving a document and deleting one
// share the check below, which reads the lists of all documents once.
//
// Callers hold the cabinet lock and run inside their own transaction;
// failures throw CppSQLite3Exception.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvia {

class CppSQLite3DB;

// The digests of a stored list: every "|" removed, then pieces of 32
// characters. Nothing when the rest is not a multiple of 32 long (a list an
// older version wrote differently); an empty list gives no digests.
std::optional<std::vector<std::string>> linkDigests(std::string_view link);

// Which of `candidates` no TContent row names any more, rows of `ignoreNodeId`
// not counted (pass 0 to count every row). A row names a digest when its list
// holds it on whole characters, letter case of A-F ignored, as the LIKE test
// did. One pass over the lists, however many candidates there are.
std::vector<std::string> unlistedPictures(CppSQLite3DB& db, const std::vector<std::string>& candidates,
                                          int ignoreNodeId);

// Deletes the TImages rows of those digests; returns how many went.
int deleteUnlistedPictures(CppSQLite3DB& db, const std::vector<std::string>& candidates, int ignoreNodeId);

} // namespace morvia
