#pragma once
// Saving a document edited in the editor. The editor's HTML is read as the
// browser's parser reads it; every picture is taken into the cabinet once per
// MD5 digest and its address rewritten to the server's "/img/" address;
// linked outside files may move into the attachment folder; the body is
// stored in its 7-bit form with its picture list, and pictures no document
// lists any more are deleted.
//
// Everything slow happens first and without the cabinet lock: reading and
// fetching pictures (four at once, each address once), digests, the blob
// text, staging of files. Then one transaction under the lock writes the
// rows, and only after its commit do moved files leave their old place.
// Only the src and href values that change are rewritten; every other byte of
// the HTML stays as the editor gave it (before the body is cleaned).
//
// Use: construct and analyse() on any thread, let the user decide about the
// movable files (decideFileMoves()), then run() once, on a worker thread if
// pictures may come from the network. cancel stops a run that has not begun
// writing. Failures of the engine are caught and reported in the result.

#include "core/attachments/AttachmentFolder.h"
#include "core/document/PictureSource.h"
#include "core/net/LocalAddress.h"
#include "core/text/HtmlScan.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace morvia {

class Cabinet;

struct SaveSettings
{
    int nodeId = 0;
    LocalAddress server{0};   // the local content server
    std::string resourceBase; // base of "res:" addresses
    PictureLimits limits;
    PictureFetcher fetcher; // empty: the network
    int parallelLoads = 4;
};

// The answers of the "询问" box about one linked file.
enum class FileMoveAnswer { Move, MoveAll, Keep, KeepAll };
struct FileMoveChoice
{
    FileMoveAnswer answer = FileMoveAnswer::Keep;
    bool copy = false; // copy instead of moving
};

// Called on the thread of run().
struct SaveProgress
{
    std::function<void(int total, int index)> progress; // element index in document order
    std::function<void(const std::string& text)> status;
};

enum class SaveOutcome {
    Saved,
    Failed,    // an engine failure: rolled back, nothing changed on disk
    Cancelled, // cancelled, or the cabinet is no longer the one the save began on
};

struct SaveReport
{
    SaveOutcome outcome = SaveOutcome::Failed;
    int elements = 0;
    int picturesAdded = 0;               // new TImages rows
    int picturesDeleted = 0;             // rows no document lists any more
    int picturesKept = 0;                // could not be stored; their addresses stay
    bool unsupportedPictures = false;    // "res:" or relative addresses, not stored
    std::vector<std::string> movedFiles; // paths whose links now point into the folder
    std::string body;                    // the stored text
    std::string link;                    // the stored picture list
    std::string error;                   // the engine's message on failure
};

class SavePipeline
{
public:
    SavePipeline(Cabinet& cabinet, SaveSettings settings);
    SavePipeline(const SavePipeline&) = delete;
    SavePipeline& operator=(const SavePipeline&) = delete;
    ~SavePipeline();

    // Reads the editor's HTML (UTF-8) and finds pictures and file links.
    void analyse(std::string editorHtml);

    // Asks about each movable file in order, with the rules of the answers:
    // after MoveAll the rest move without asking (with the copy choice made
    // then), after KeepAll nothing more is asked or moved.
    void decideFileMoves(const std::function<FileMoveChoice(const std::string& path)>& ask);

    SaveReport run(const std::atomic<bool>& cancel, const SaveProgress& progress = {});

    // The texts the save shows.
    static constexpr const char* kSaved = "资料保存成功！";
    static constexpr const char* kSavedKeeping = "资料保存成功！其中%d张图片未能保存，保留了原地址。";
    static constexpr const char* kFailed = "您当前文档在保存的过程中出现错误，这些数据是没有被保存到资料柜中的。";
    static constexpr const char* kUnsupportedTip =
        "您当前文档的图片使用了一些系统不支持的协议(res://)，这些图片是没有被保存到资料柜中的。";
    static constexpr const char* kWriting = "资料分析完毕，正在写入数据...";
    // The notice of a finished run.
    static std::string noticeFor(const SaveReport& report);

private:
    struct Load;
    struct LoadPool;
    struct Picture;
    struct ImageUse
    {
        int element = 0;
        std::string src;
        PictureAddress address;
        int load = -1; // index into m_loads for File, Data and Web addresses
    };
    struct FileLinkUse
    {
        int element = 0;
        int file = 0; // index into m_files
    };

    void startLoads(const std::atomic<bool>& cancel);
    void stopLoads();
    const PictureLoad& waitLoad(int load);
    void write(const std::atomic<bool>& cancel, const std::string& body, const std::vector<std::string>& listed,
               std::vector<Picture>& pictures, SaveReport& report);

    Cabinet& m_cabinet;
    SaveSettings m_settings;
    std::string m_cabinetPath;
    PictureSource m_source;
    AttachmentFolder m_folder;

    std::string m_html;
    std::vector<HtmlElement> m_elements;
    std::vector<ImageUse> m_images;   // in document order
    std::vector<FileLinkUse> m_links; // in document order
    std::vector<std::string> m_files;
    std::vector<FileMoveChoice> m_choices; // per movable file; Keep unless decided
    std::vector<Load> m_loads;
    std::unique_ptr<LoadPool> m_pool;
};

} // namespace morvia
