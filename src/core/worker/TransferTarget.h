#pragma once
// The inserts export and import share. Values are bound as the stored bytes
// they were read as; ids, parent, type and order are the caller's. Run inside
// the caller's transaction (under the cabinet lock for the open cabinet);
// failures throw CppSQLite3Exception.

#include "core/store/CppSQLite3DB.h"
#include "core/worker/TransferStatements.h"
#include "core/worker/TransferSource.h"

namespace morvia {

void insertTreeRow(TransferStatements& db, const NodeRecord& node, int nodeId, int parentId, int type,
                   int turn);
void insertPictureRow(TransferStatements& db, const PictureRecord& picture, int imageId, int nodeId);
void insertAttachmentRow(TransferStatements& db, const AttachmentRecord& attachment, int affixId,
                         int nodeId);
// "Picture already there": a row with that MD5 exists.
bool hasPicture(TransferStatements& db, const std::string& md5);

} // namespace morvia
