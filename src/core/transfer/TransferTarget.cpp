/*
 * Writes single rows into the TTree, TImages, TAttachment and TContent tables, and looks up a
 * picture by its MD5, each on a connection the caller passes in. Ids, parent, type and order come
 * from the caller. Record fields are bound through SqlValue::borrowed, so each record must stay
 * alive for the length of the call.
 */
#include "core/transfer/TransferTarget.h"

namespace morvia {

void insertTreeRow(CppSQLite3DB& db, const NodeRecord& node, int nodeId, int parentId, int type, int turn)
{
    // The twelve placeholders fill twelve of the thirteen columns in order. SynId is written as
    // the literal 0 in every row.
    db.runStatement("insert into TTree (NodeId, Title, ParentId, Type, CreateTime, SynId, Turn, "
                    "MarkTime, Count, FileType, Template, Author, Keyword) "
                    "values (?, ?, ?, ?, ?, 0, ?, ?, ?, ?, ?, ?, ?)",
                    {SqlValue(nodeId), SqlValue::borrowed(node.title), SqlValue(parentId), SqlValue(type),
                     SqlValue::borrowed(node.createTime), SqlValue(turn), SqlValue::borrowed(node.markTime),
                     SqlValue(node.count), SqlValue(node.fileType), SqlValue(node.templateId),
                     SqlValue::borrowed(node.author), SqlValue::borrowed(node.keyword)});
}

void insertPictureRow(CppSQLite3DB& db, const PictureRecord& picture, int imageId, int nodeId)
{
    db.runStatement("insert into TImages (ImageId, NodeId, Data, Date, MD5, Size, FileType) "
                    "values (?, ?, ?, ?, ?, ?, ?)",
                    {SqlValue(imageId), SqlValue(nodeId), SqlValue::borrowed(picture.data),
                     SqlValue::borrowed(picture.date), SqlValue::borrowed(picture.md5), SqlValue(picture.size),
                     SqlValue::borrowed(picture.fileType)});
}

void insertAttachmentRow(CppSQLite3DB& db, const AttachmentRecord& attachment, int affixId, int nodeId)
{
    db.runStatement("insert into TAttachment (AffixId, NodeId, File, Size, Time, Data, MD5) "
                    "values (?, ?, ?, ?, ?, ?, ?)",
                    {SqlValue(affixId), SqlValue(nodeId), SqlValue::borrowed(attachment.file),
                     SqlValue(attachment.size), SqlValue::borrowed(attachment.time),
                     SqlValue::borrowed(attachment.data), SqlValue::borrowed(attachment.md5)});
}

void insertContentRow(CppSQLite3DB& db, int nodeId, const ContentTexts& texts, bool rowidMayBeTaken)
{
    // By default the row goes at rowid == nodeId. Only a row found already at that rowid turns
    // this off.
    bool atKey = true;
    if (rowidMayBeTaken) {
        // q lives only inside this block, so the lookup is destroyed before the insert below runs
        // on the same connection.
        auto q = db.runQuery("select 1 from TContent where rowid=?", {SqlValue(nodeId)});
        atKey = q.atEnd();
    }
    // Whole texts per form, so each form stays one cached statement.
    std::vector<SqlValue> params{SqlValue(nodeId), SqlValue::borrowed(texts.content), SqlValue::borrowed(texts.note),
                                 SqlValue::borrowed(texts.link)};
    // The password is appended as the fifth value only when present, which matches the ?5 of the
    // two password forms.
    if (texts.password)
        params.push_back(SqlValue::borrowed(*texts.password));
    if (atKey) {
        // ?1 is bound once and used twice, so rowid and NodeId get the same value. For example,
        // nodeId 42 gives a row at rowid 42 with NodeId 42.
        db.runStatement(texts.password ? "insert into TContent (rowid, NodeId, Content, Note, Link, Password) "
                                         "values (?1, ?1, ?2, ?3, ?4, ?5)"
                                       : "insert into TContent (rowid, NodeId, Content, Note, Link) "
                                         "values (?1, ?1, ?2, ?3, ?4)",
                        params);
    } else {
        // Leaving out rowid lets the table choose one, so this row no longer sits at rowid ==
        // NodeId.
        db.runStatement(texts.password ? "insert into TContent (NodeId, Content, Note, Link, Password) "
                                         "values (?1, ?2, ?3, ?4, ?5)"
                                       : "insert into TContent (NodeId, Content, Note, Link) "
                                         "values (?1, ?2, ?3, ?4)",
                        params);
    }
}

bool hasPicture(CppSQLite3DB& db, const std::string& md5)
{
    auto q = db.runQuery("select 1 from TImages where MD5=?", {SqlValue::raw(md5)});
    return !q.atEnd();
}

} // namespace morvia
