#pragma once
// The inserts export and import share. Values are bound as the stored bytes
// they were read as, read in place from the caller's records (bodies and
// blob texts are large); ids, parent, type and order are the caller's. Run
// inside the caller's transaction (under the cabinet lock for the open
// cabinet); the statements stay compiled in the connection's cache between
// calls. Failures throw CppSQLite3Exception.

#include "core/store/Cabinet.h"
#include "core/store/CppSQLite3DB.h"
#include "core/transfer/TransferSource.h"

namespace morvia {

void insertTreeRow(CppSQLite3DB& db, const NodeRecord& node, int nodeId, int parentId, int type, int turn);
void insertPictureRow(CppSQLite3DB& db, const PictureRecord& picture, int imageId, int nodeId);
void insertAttachmentRow(CppSQLite3DB& db, const AttachmentRecord& attachment, int affixId, int nodeId);
// A TContent row kept at rowid == NodeId, as Cabinet::insertContentRow keeps
// it. With `rowidMayBeTaken` a row another
// program put at that rowid sends the new one wherever the table places it;
// without it (a file this run fills alone) the check is skipped.
void insertContentRow(CppSQLite3DB& db, int nodeId, const ContentTexts& texts, bool rowidMayBeTaken);
// "Picture already there": a row with that MD5 exists.
bool hasPicture(CppSQLite3DB& db, const std::string& md5);

} // namespace morvia
