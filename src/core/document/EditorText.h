#pragma once
// Texts the editor and the save exchange: the body put into the editor, the
// HTML blocks the view inserts, and the percent forms of file paths in
// "file:" and "morvia:file:" addresses. Pure functions except
// editorFillText(); any thread.

#include "core/net/LocalAddress.h"

#include <string>
#include <string_view>
#include <vector>

namespace morvia {

class Cabinet;

// Every stored body and every body put into the editor passes here: active
// content removed, clean markup kept byte for byte.
std::string cleanStoredHtml(std::string_view html);

// "/img/" directly after a double quote, an apostrophe or "=" gets
// "http://127.0.0.1:PORT" in front, so the editor page (a built-in page)
// reaches the server's pictures.
std::string absolutePictureAddresses(std::string_view body, const LocalAddress& server);

// The stored body of a document as the editor gets it: read under the
// cabinet lock (empty when there is no row or the read fails), cleaned,
// picture addresses absolute.
std::string editorFillText(Cabinet& cabinet, int nodeId, const LocalAddress& server);

// A path written so that it survives as a URL and as an attribute value:
// every byte but ASCII letters, digits and "/-._~()" as "%XX".
std::string encodePathForUrl(std::string_view path);
// "file://" + the encoded absolute path.
std::string fileUrlOf(std::string_view path);

// The block a batch of pictures is inserted as; each address is the file URL
// of one chosen picture, used as link and as picture.
std::string batchImageHtml(const std::vector<std::string>& fileUrls);
// A pasted picture: an <img> of the given address.
std::string pastedImageHtml(std::string_view src);
// The "|"-separated list doBatchFile() takes: every path encoded and
// followed by "|", so a path holding "|" cannot split.
std::string batchFileList(const std::vector<std::string>& paths);

} // namespace morvia
