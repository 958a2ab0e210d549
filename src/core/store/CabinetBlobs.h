#pragma once
// Pictures and attached files stored in the cabinet as escaped blob text.
// Each call takes the cabinet lock for its engine work only; failures of the
// engine throw CppSQLite3Exception. Attachment bytes enter through
// StagedAttachment (read and encoded before the lock) and leave through
// AttachmentReader (a slice at a time, through BlobTextReader).

#include "core/store/Cabinet.h"
#include "core/store/StagedAttachment.h"

#include <cstdint>
#include <optional>
#include <string>

namespace morvia {

// Stores a picture once per MD5 digest (a new row gets the next ImageId and
// the given document as its NodeId) and returns the digest. `suffix` keeps
// its dot, e.g. ".png". Runs inside the caller's transaction when one is open.
std::string storeImage(Cabinet& cabinet, int nodeId, const std::string& bytes, const std::string& suffix);

// One TAttachment row without its Data.
struct AttachmentRow
{
    int affixId = 0;
    int nodeId = 0;
    std::string file; // program text
    int64_t size = 0;
    std::string time;
    std::string md5;
};

// The row of an attachment, if it exists. Reads no attachment bytes where the
// cabinet has the TAttachmentNode index (cabinets made by the program).
std::optional<AttachmentRow> findAttachment(Cabinet& cabinet, int affixId);

// Adds a staged, encoded file to a node in one transaction: AffixId is the
// largest + 1, Time now. Returns the new AffixId, or 0 (nothing written) when
// the node has no TTree row. The engine reads the staged text in place.
int addAttachment(Cabinet& cabinet, int nodeId, StagedAttachment& file);
// The same for bytes in memory (small files the program makes itself).
int addAttachment(Cabinet& cabinet, int nodeId, const std::string& fileName, const std::string& bytes);

enum class ReplaceResult { Replaced, Unchanged, Gone };
// Replaces the file of an attachment (MD5, Data, File, Size, Time) unless the
// stored MD5 already equals the staged one; Gone when the row no longer exists.
// Callers compare the digest with findAttachment() first and encode only a
// file that differs; the row is read again here under the lock.
ReplaceResult replaceAttachment(Cabinet& cabinet, int affixId, StagedAttachment& file);

// Deletes one attachment, or every attachment of a node; returns the rows deleted.
int deleteAttachment(Cabinet& cabinet, int affixId);
int deleteNodeAttachments(Cabinet& cabinet, int nodeId);

} // namespace morvia
