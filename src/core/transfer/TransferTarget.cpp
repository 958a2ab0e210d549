#include "core/transfer/TransferTarget.h"

namespace morvia {

void insertTreeRow(TransferStatements& db, const NodeRecord& node, int nodeId, int parentId, int type,
                   int turn)
{
    db.run("insert into TTree (NodeId, Title, ParentId, Type, CreateTime, SynId, Turn, MarkTime, "
           "Count, "
           "FileType, Template, Author, Keyword) values (?, ?, ?, ?, ?, 0, ?, ?, ?, ?, ?, ?, ?)",
           {SqlValue(nodeId), SqlValue::raw(node.title), SqlValue(parentId), SqlValue(type),
            SqlValue::raw(node.createTime), SqlValue(turn), SqlValue::raw(node.markTime),
            SqlValue(node.count), SqlValue(node.fileType), SqlValue(node.templateId),
            SqlValue::raw(node.author), SqlValue::raw(node.keyword)});
}

void insertPictureRow(TransferStatements& db, const PictureRecord& picture, int imageId, int nodeId)
{
    db.run("insert into TImages (ImageId, NodeId, Data, Date, MD5, Size, FileType) "
           "values (?, ?, ?, ?, ?, ?, ?)",
           {SqlValue(imageId), SqlValue(nodeId), SqlValue::raw(picture.data),
            SqlValue::raw(picture.date), SqlValue::raw(picture.md5), SqlValue(picture.size),
            SqlValue::raw(picture.fileType)});
}

void insertAttachmentRow(TransferStatements& db, const AttachmentRecord& attachment, int affixId,
                         int nodeId)
{
    db.run("insert into TAttachment (AffixId, NodeId, File, Size, Time, Data, MD5) "
           "values (?, ?, ?, ?, ?, ?, ?)",
           {SqlValue(affixId), SqlValue(nodeId), SqlValue::raw(attachment.file),
            SqlValue(attachment.size), SqlValue::raw(attachment.time),
            SqlValue::raw(attachment.data), SqlValue::raw(attachment.md5)});
}

void insertContentRow(TransferStatements& db, int nodeId, const ContentTexts& texts,
                      bool rowidMayBeTaken)
{
    bool atKey = true;
    if (rowidMayBeTaken) {
        auto q = db.query("select 1 from TContent where rowid=?", {SqlValue(nodeId)});
        atKey = q.atEnd();
    }
    // Whole texts per form, so each form stays one cached statement.
    std::vector<SqlValue> params{SqlValue(nodeId), SqlValue::raw(texts.content),
                                 SqlValue::raw(texts.note), SqlValue::raw(texts.link)};
    if (texts.password)
        params.push_back(SqlValue::raw(*texts.password));
    if (atKey) {
        db.run(texts.password
                   ? "insert into TContent (rowid, NodeId, Content, Note, Link, Password) "
                     "values (?1, ?1, ?2, ?3, ?4, ?5)"
                   : "insert into TContent (rowid, NodeId, Content, Note, Link) "
                     "values (?1, ?1, ?2, ?3, ?4)",
               params);
    } else {
        db.run(texts.password ? "insert into TContent (NodeId, Content, Note, Link, Password) "
                                "values (?1, ?2, ?3, ?4, ?5)"
                              : "insert into TContent (NodeId, Content, Note, Link) "
                                "values (?1, ?2, ?3, ?4)",
               params);
    }
}

bool hasPicture(TransferStatements& db, const std::string& md5)
{
    auto q = db.query("select 1 from TImages where MD5=?", {SqlValue::raw(md5)});
    return !q.atEnd();
}

} // namespace morvia
