/*
 * Tests the update check end to end against a local HTTP test server. It covers finding the
 * package name on a release page, version comparison with tilde pre-release tags, which addresses
 * are allowed, and showing the info text and asking the user. It also covers downloading the
 * package and its detached signature into the update folder, verifying it with a libsodium key,
 * and the outcome and notices for each failure. The fixture makes a fresh key pair and a fake
 * package, serves the page, info, package and signature, and points the settings at the server.
 * Answering plays the user, and the server's paths() lists requests in order, so tests can check
 * exactly which fetches happened.
 */
#include "core/transfer/UpdateCheck.h"
#include "core/state/Settings.h"

#include "TestHttpServer.h"
#include "TestUtil.h"

#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

#include <atomic>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

using namespace morvia;
using namespace morvia::test;
namespace fs = std::filesystem;

namespace {

// Records notices and questions; answers questions from a list (then No).
class Answering : public WorkContext
{
public:
    explicit Answering(std::deque<bool> answers = {})
        : m_answers(std::move(answers))
    {
    }
    // Never reports cancellation; cancelling is tested through options.cancel instead.
    bool cancelled() const override { return false; }
    void progress(int, int) override {}
    void notice(const std::string& text) override { notices.push_back(text); }
    // Each question is recorded, answered, and its answer removed from the queue.
    bool ask(const std::string& question) override
    {
        questions.push_back(question);
        // An empty queue answers No, so a default-constructed Answering declines every question.
        if (m_answers.empty())
            return false;
        const bool yes = m_answers.front();
        m_answers.pop_front();
        return yes;
    }
    std::vector<std::string> notices;
    std::vector<std::string> questions;

private:
    std::deque<bool> m_answers;
};

struct KeyPair
{
    std::string publicHex;
    std::string secret;
};

KeyPair makeKeys()
{
    // sodium_init returns a negative value on failure and must succeed before any key is made.
    // EXPECT is used because gtest's ASSERT cannot appear in a function returning a value.
    EXPECT_EQ(sodium_init() < 0, false);
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    KeyPair k;
    // The secret is kept as raw bytes in a string sized for libsodium's signing secret key.
    k.secret.assign(crypto_sign_SECRETKEYBYTES, '\0');
    crypto_sign_keypair(pk, reinterpret_cast<unsigned char*>(k.secret.data()));
    // sodium_bin2hex needs two characters per byte plus the terminator.
    char hex[crypto_sign_PUBLICKEYBYTES * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, pk, sizeof pk);
    k.publicHex = hex;
    return k;
}

std::string slurp(const std::string& path)
{
    // Reads the whole file as bytes; a missing file gives an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void spit(const std::string& path, const std::string& bytes)
{
    // The temporary stream is flushed and closed at the end of this statement, before any later
    // read.
    std::ofstream(path, std::ios::binary) << bytes;
}

// Served as the info text and expected verbatim as the first question.
const char* kInfo = "新版本 0.2.0：更快的导入。";

// A release server for version 0.2.0 and a running 0.1.0, with a test key.
class UpdateCheckTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_keys = makeKeys();
        // An arbitrary byte string starting with an ar archive header, used as the package body.
        m_package = std::string("!<arch>\ndebian-binary ") + std::string(3000, 'x') + "\xff\x00 end";
        // The page links both 0.2.0 and an older 0.1.9, and the check must pick 0.2.0.
        m_server.serve("/download/", reply("<a href=\"files/update_0.2.0.deb\">update_0.2.0.deb</a> "
                                           "<a href=\"files/update_0.1.9.deb\">old</a>",
                                           200, "text/html"));
        m_server.serve("/files/update_0.2.0.info", reply(kInfo));
        m_server.serve("/files/update_0.2.0.deb", reply(m_package, 200, "application/octet-stream"));
        // The signature covers the package under the name update_0.2.0.deb, which is why a
        // signature made for another file name is rejected later.
        m_server.serve("/files/update_0.2.0.deb.sig", reply(sign(m_package, "update_0.2.0.deb", m_keys.secret)));
        m_settings.releasePage = m_server.url("/download/");
        m_settings.fileArea = m_server.url("/files");
        m_settings.publicKey = m_keys.publicHex;
        m_options.runningVersion = "0.1.0";
        // This folder does not exist beforehand; UnreachableServerGivesOneNotice shows it is not
        // created when nothing is fetched.
        m_options.folder = m_dir.path().string() + "/cache/morvia/updates";
    }

    // signUpdateFile signs a file, so the bytes are written to disk first; the name is signed
    // together with the contents.
    std::string sign(const std::string& bytes, const std::string& name, const std::string& secret)
    {
        const std::string path = m_dir.path().string() + "/to-sign";
        spit(path, bytes);
        return signUpdateFile(path, name, secret);
    }
    std::string packagePath() const { return m_options.folder + "/update_0.2.0.deb"; }
    // Empty when the folder is missing; sorted so comparisons do not depend on directory order.
    std::vector<std::string> folderEntries() const
    {
        std::vector<std::string> names;
        if (fs::exists(m_options.folder))
            for (const auto& e : fs::directory_iterator(m_options.folder))
                names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    UpdateResult run(Answering& ui) { return runUpdateCheck(m_settings, m_options, ui); }

    TempDir m_dir;
    TestHttpServer m_server;
    KeyPair m_keys;
    std::string m_package;
    UpdateSettings m_settings;
    UpdateCheckOptions m_options;
};

} // namespace

TEST(UpdateVersions, PageVersionFormAndOrder)
{
    // The first name is returned even though 9 would compare newer.
    EXPECT_EQ(latestVersionOnPage("x update_1.2.3.deb y update_9.deb"), "1.2.3");
    EXPECT_EQ(latestVersionOnPage("update_.deb"), "");
    EXPECT_EQ(latestVersionOnPage("update_1.2.exe"), "");
    // The text between "update_" and ".deb" comes back unchecked, so rejecting "../x" falls to
    // isNewerVersion.
    EXPECT_EQ(latestVersionOnPage("update_../x.deb"), "../x");

    struct Case
    {
        const char* candidate;
        const char* running;
        bool newer;
    };
    const Case cases[] = {
        {"0.2.0", "0.1.0", true},
        {"0.1.0", "0.1.0", false},
        {"0.0.9", "0.1.0", false},
        {"1.10", "1.9", true},
        {"1.9", "1.10", false},
        {"1", "0.9.9.9", true},
        {"1.0", "1.0.0.0", false},
        {"../x", "0.1.0", false},
        {"1.0.0.0.1", "0.1", false},
        {"1234567890", "1", false},
        {"2.0-rc1", "1.0", false},
        {"", "0.1", false},
        // Pre-releases come before their release, in Debian's order.
        {"3.0.0", "3.0.0~beta1", true},
        {"3.0.0~beta1", "3.0.0~beta1", false},
        {"3.0.0~beta1", "3.0.0", false},
        {"3.0.0~beta2", "3.0.0~beta1", true},
        {"3.0.0~beta10", "3.0.0~beta9", true},
        {"3.0.0~beta", "3.0.0~beta1", false},
        {"3.0.0~rc1", "3.0.0~beta2", true},
        {"3.0.0~alpha3", "3.0.0~beta1", false},
        {"3.0~beta1", "3.0.0.0~beta1", false},
        {"3.0.1~beta1", "3.0.0", true},
        {"2.9.9", "3.0.0~beta1", false},
        {"3.0.0~beta1", "2.9.9", true},
        // Tags that could not name a file safely, or are not tags at all.
        {"3.0.0~", "2.0", false},
        {"3.0.0~Beta2", "2.0", false},
        {"3.0.0~1", "2.0", false},
        {"3.0.0~beta/1", "2.0", false},
        {"3.0.0~beta1~2", "2.0", false},
        {"3.0.0~b1234567890123456", "2.0", false},
        {"~beta1", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isNewerVersion(c.candidate, c.running), c.newer) << c.candidate << " vs " << c.running;
    // The build's own version is one the check can compare.
    EXPECT_TRUE(isWellFormedVersion(MORVIA_VERSION)) << MORVIA_VERSION;
    // This tag is accepted while the same tag with one more digit was refused above, so the length
    // limit falls between the two.
    EXPECT_TRUE(isWellFormedVersion("3.0.0~b123456789012345"));
}

TEST(UpdateVersions, AddressesAndInfoTexts)
{
    struct Case
    {
        const char* url;
        bool allowed;
    };
    const Case urls[] = {
        {"https://example.org/releases/", true},
        {"HTTPS://example.org/", true},
        {"http://127.0.0.1:8080/x", true},
        {"http://127.0.0.1/x", true},
        {"http://example.org/releases/", false},
        {"http://127.0.0.1.example.org/", false},
        {"http://127.0.0.1@example.org/", false},
        {"ftp://example.org/", false},
        {"file:///etc/passwd", false},
    };
    for (const Case& c : urls)
        EXPECT_EQ(isAllowedUpdateUrl(c.url), c.allowed) << c.url;

    EXPECT_TRUE(isUsableUpdateInfo(kInfo));
    EXPECT_FALSE(isUsableUpdateInfo(""));
    // Any text containing "html" in any case is taken for an error page.
    EXPECT_FALSE(isUsableUpdateInfo("<HTML><body>404</body></HTML>"));
    EXPECT_FALSE(isUsableUpdateInfo("see the Html page"));
}

TEST_F(UpdateCheckTest, SignedReleaseIsOfferedDownloadedAndKept)
{
    // Yes to the info box, then yes to the final confirmation.
    Answering ui({true, true});
    const UpdateResult r = run(ui);
    EXPECT_EQ(r.outcome, UpdateOutcome::Install);
    EXPECT_EQ(r.version, "0.2.0");
    EXPECT_EQ(r.package, packagePath());
    EXPECT_EQ(ui.questions, (std::vector<std::string>{kInfo, kUpdateConfirmText}));
    EXPECT_EQ(ui.notices, (std::vector<std::string>{kUpdateRunningNotice}));
    EXPECT_EQ(slurp(packagePath()), m_package);
    EXPECT_EQ(folderEntries(), (std::vector<std::string>{"update_0.2.0.deb", "update_0.2.0.deb.sig"}));
    struct stat st = {};
    ASSERT_EQ(::stat(m_options.folder.c_str(), &st), 0);
    // The folder is private to the user (0700) and the package is owner read/write only (0600).
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(packagePath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // No request for the running version's info.
    EXPECT_EQ(m_server.paths(), (std::vector<std::string>{"/download/", "/files/update_0.2.0.info",
                                                          "/files/update_0.2.0.deb.sig", "/files/update_0.2.0.deb"}));
}

TEST_F(UpdateCheckTest, FinalBoxCancelledKeepsThePackageForTheNextStart)
{
    Answering first({true, false});
    // Declining only the final box gives Postponed and keeps both files.
    EXPECT_EQ(run(first).outcome, UpdateOutcome::Postponed);
    EXPECT_EQ(slurp(packagePath()), m_package);

    // Next start: the package found is checked again and only the final box shows.
    Answering second({true});
    const size_t before = m_server.paths().size();
    const UpdateResult r = run(second);
    EXPECT_EQ(r.outcome, UpdateOutcome::Install);
    EXPECT_EQ(second.questions, (std::vector<std::string>{kUpdateConfirmText}));
    EXPECT_TRUE(second.notices.empty());
    const std::vector<std::string> paths = m_server.paths();
    EXPECT_EQ(std::vector<std::string>(paths.begin() + static_cast<long>(before), paths.end()),
              (std::vector<std::string>{"/download/"}));

    // Changed on disk since: deleted, not offered.
    std::string changed = m_package;
    // One flipped bit is enough: the package fails verification, both files are deleted and
    // nothing is asked.
    changed[10] ^= 1;
    spit(packagePath(), changed);
    Answering third({true});
    EXPECT_EQ(run(third).outcome, UpdateOutcome::Rejected);
    EXPECT_TRUE(third.questions.empty());
    EXPECT_EQ(third.notices, (std::vector<std::string>{kUpdateRejectedNotice}));
    EXPECT_TRUE(folderEntries().empty());
}

TEST_F(UpdateCheckTest, BadSignaturesDeleteThePackage)
{
    const KeyPair other = makeKeys();
    std::string tampered = m_package;
    tampered[100] ^= 0x20;
    struct Case
    {
        const char* what;
        std::string body;
        std::string signature;
        std::string publicKey;
    };
    // Each case swaps what the server returns. The second case is signed under another file name,
    // and the last cuts the signature to 40 characters.
    const Case cases[] = {
        {"tampered byte", tampered, sign(m_package, "update_0.2.0.deb", m_keys.secret), m_keys.publicHex},
        {"other version's signature", m_package, sign(m_package, "update_0.1.9.deb", m_keys.secret), m_keys.publicHex},
        {"wrong key", m_package, sign(m_package, "update_0.2.0.deb", other.secret), m_keys.publicHex},
        {"signature cut short", m_package, sign(m_package, "update_0.2.0.deb", m_keys.secret).substr(0, 40),
         m_keys.publicHex},
    };
    for (const Case& c : cases) {
        m_server.serve("/files/update_0.2.0.deb", reply(c.body, 200, "application/octet-stream"));
        m_server.serve("/files/update_0.2.0.deb.sig", reply(c.signature));
        m_settings.publicKey = c.publicKey;
        Answering ui({true, true});
        EXPECT_EQ(run(ui).outcome, UpdateOutcome::Rejected) << c.what;
        // The info box is answered, so each case downloads before verification rejects the package
        // and empties the folder.
        EXPECT_EQ(ui.questions, (std::vector<std::string>{kInfo})) << c.what;
        EXPECT_EQ(ui.notices, (std::vector<std::string>{kUpdateRunningNotice, kUpdateRejectedNotice})) << c.what;
        EXPECT_TRUE(folderEntries().empty()) << c.what;
    }
}

TEST_F(UpdateCheckTest, VersionsNotNewerOrMalformedAreNotOffered)
{
    struct Case
    {
        const char* page;
        UpdateOutcome outcome;
    };
    const Case cases[] = {
        {"update_0.1.0.deb", UpdateOutcome::UpToDate},
        {"update_0.0.9.deb", UpdateOutcome::UpToDate},
        {"update_../x.deb update_0.2.0.deb", UpdateOutcome::NoRelease},
        {"update_0.2.0.exe", UpdateOutcome::NoRelease},
        {"", UpdateOutcome::NoRelease},
    };
    for (const Case& c : cases) {
        TestHttpServer server;
        server.serve("/download/", reply(c.page, 200, "text/html"));
        m_settings.releasePage = server.url("/download/");
        Answering ui({true, true});
        EXPECT_EQ(run(ui).outcome, c.outcome) << c.page;
        EXPECT_TRUE(ui.questions.empty()) << c.page;
        EXPECT_TRUE(ui.notices.empty()) << c.page;
        // Nothing beyond the page is fetched when nothing is offered.
        EXPECT_EQ(server.paths(), (std::vector<std::string>{"/download/"})) << c.page;
    }
    EXPECT_TRUE(m_server.paths().empty());
    // "1.10" is newer than "1.9".
    m_settings.releasePage = m_server.url("/download/");
    m_server.serve("/download/", reply("update_1.10.deb"));
    m_options.runningVersion = "1.9";
    Answering ui;
    // Nothing is served at the 1.10 info path and the empty answer list declines everything, so
    // the run ends at NoInfo after asking for that path.
    EXPECT_EQ(run(ui).outcome, UpdateOutcome::NoInfo);
    EXPECT_EQ(m_server.paths(), (std::vector<std::string>{"/download/", "/files/update_1.10.info"}));
}

// A running pre-release is offered its release and later pre-releases, and
// a tagged package is fetched and checked under its own name.
TEST_F(UpdateCheckTest, PreReleaseRunningSeesItsReleaseAsNewer)
{
    m_options.runningVersion = "3.0.0~beta1";
    struct Case
    {
        const char* version;
        UpdateOutcome outcome;
    };
    const Case cases[] = {
        {"3.0.0~beta1", UpdateOutcome::UpToDate},
        {"3.0.0~alpha2", UpdateOutcome::UpToDate},
        {"3.0.0~beta2", UpdateOutcome::NoInfo},
        {"3.0.0", UpdateOutcome::NoInfo},
    };
    for (const Case& c : cases) {
        TestHttpServer server;
        const std::string name = std::string("update_") + c.version;
        server.serve("/download/", reply("<a href=\"files/" + name + ".deb\">" + name + ".deb</a>", 200, "text/html"));
        m_settings.releasePage = server.url("/download/");
        m_settings.fileArea = server.url("/files");
        Answering ui;
        const UpdateResult r = run(ui);
        EXPECT_EQ(r.outcome, c.outcome) << c.version;
        // The version found is reported even when nothing is offered.
        EXPECT_EQ(r.version, c.version);
        std::vector<std::string> expected{"/download/"};
        if (c.outcome == UpdateOutcome::NoInfo)
            expected.push_back("/files/" + name + ".info");
        EXPECT_EQ(server.paths(), expected) << c.version;
    }

    const std::string name = "update_3.0.0~rc1.deb";
    m_server.serve("/download/", reply(name));
    m_server.serve("/files/update_3.0.0~rc1.info", reply(kInfo));
    m_server.serve("/files/" + name, reply(m_package, 200, "application/octet-stream"));
    // The tilde stays in the file name, both in the request path and in the signed name.
    m_server.serve("/files/" + name + ".sig", reply(sign(m_package, name, m_keys.secret)));
    m_settings.releasePage = m_server.url("/download/");
    m_settings.fileArea = m_server.url("/files");
    Answering ui({true, true});
    const UpdateResult r = run(ui);
    EXPECT_EQ(r.outcome, UpdateOutcome::Install);
    EXPECT_EQ(r.package, m_options.folder + "/" + name);
    EXPECT_EQ(slurp(r.package), m_package);
}

TEST_F(UpdateCheckTest, MissingInfoOrCancelledInfoBoxDownloadsNothing)
{
    struct Case
    {
        const char* what;
        TestHttpResponse info;
        bool answer;
        UpdateOutcome outcome;
        size_t questions;
    };
    const Case cases[] = {
        {"error page", reply("<HTML><body>Not here</body></HTML>"), true, UpdateOutcome::NoInfo, 0},
        {"404", reply("gone", 404), true, UpdateOutcome::NoInfo, 0},
        {"empty", reply(""), true, UpdateOutcome::NoInfo, 0},
        {"cancelled", reply(kInfo), false, UpdateOutcome::Declined, 1},
    };
    for (const Case& c : cases) {
        TestHttpServer server;
        server.serve("/download/", reply("update_0.2.0.deb"));
        server.serve("/files/update_0.2.0.info", c.info);
        m_settings.releasePage = server.url("/download/");
        // The trailing slash on the file area must not double the slash in the info path.
        m_settings.fileArea = server.url("/files/");
        Answering ui({c.answer});
        EXPECT_EQ(run(ui).outcome, c.outcome) << c.what;
        // A failed info fetch asks nothing; the declined info box is the single question.
        EXPECT_EQ(ui.questions.size(), c.questions) << c.what;
        EXPECT_TRUE(ui.notices.empty()) << c.what;
        EXPECT_EQ(server.paths(), (std::vector<std::string>{"/download/", "/files/update_0.2.0.info"})) << c.what;
        EXPECT_TRUE(folderEntries().empty()) << c.what;
    }
}

TEST_F(UpdateCheckTest, BrokenDownloadsLeaveNothing)
{
    TestHttpResponse truncated = reply(m_package.substr(0, 1000), 200, "application/octet-stream");
    // Declares the full length but sends 1000 bytes; the stalled copy also keeps the connection
    // open.
    truncated.declaredLength = static_cast<long>(m_package.size());
    TestHttpResponse stalled = truncated;
    stalled.stall = true;
    struct Case
    {
        const char* what;
        TestHttpResponse package;
    };
    const Case cases[] = {
        {"truncated", truncated},
        {"stalled", stalled},
        {"server error", reply("oops", 500)},
    };
    // Short limits so the stalled case ends within the test: 1.5 s overall, or 1 s below the
    // low-speed threshold.
    m_options.packageTimeout = std::chrono::milliseconds(1500);
    m_options.lowSpeedTime = std::chrono::seconds(1);
    for (const Case& c : cases) {
        m_server.serve("/files/update_0.2.0.deb", c.package);
        Answering ui({true, true});
        EXPECT_EQ(run(ui).outcome, UpdateOutcome::Failed) << c.what;
        EXPECT_EQ(ui.notices, (std::vector<std::string>{kUpdateRunningNotice, kUpdateFailedNotice})) << c.what;
        EXPECT_TRUE(folderEntries().empty()) << c.what;
    }
}

TEST_F(UpdateCheckTest, UnreachableServerGivesOneNotice)
{
    // Gives a port on which nothing is listening.
    ClosedPort closed;
    m_settings.releasePage = "http://127.0.0.1:" + std::to_string(closed.port()) + "/download/";
    Answering ui({true, true});
    EXPECT_EQ(run(ui).outcome, UpdateOutcome::Offline);
    EXPECT_EQ(ui.notices, (std::vector<std::string>{kUpdateOfflineNotice}));
    EXPECT_TRUE(ui.questions.empty());
    // An offline run does not create the update folder.
    EXPECT_FALSE(fs::exists(m_options.folder));
}

TEST_F(UpdateCheckTest, PlainHttpAndBadKeysAreRefusedBeforeAnyRequest)
{
    struct Case
    {
        const char* what;
        std::string releasePage;
        std::string fileArea;
        std::string publicKey;
    };
    const Case cases[] = {
        {"plain http release page", "http://localhost:" + std::to_string(m_server.port()) + "/download/",
         m_settings.fileArea, m_settings.publicKey},
        {"plain http file area", m_settings.releasePage, "http://example.org/files/", m_settings.publicKey},
        {"short key", m_settings.releasePage, m_settings.fileArea, m_settings.publicKey.substr(2)},
        {"key not hex", m_settings.releasePage, m_settings.fileArea, std::string(64, 'g')},
    };
    for (const Case& c : cases) {
        UpdateSettings s = m_settings;
        s.releasePage = c.releasePage;
        s.fileArea = c.fileArea;
        s.publicKey = c.publicKey;
        Answering ui({true, true});
        EXPECT_EQ(runUpdateCheck(s, m_options, ui).outcome, UpdateOutcome::Failed) << c.what;
        EXPECT_EQ(ui.notices, (std::vector<std::string>{kUpdateSettingsNotice})) << c.what;
    }
    EXPECT_TRUE(m_server.paths().empty());
}

TEST(UpdateSettingsTest, OnlyTheKeyIsBuiltIn)
{
    MemorySettings settings;
    settings.setValue("update", "ReleasePage", "https://mirror.example/page");
    const UpdateSettings s = UpdateSettings::read(settings);
    EXPECT_EQ(s.releasePage, "https://mirror.example/page");
    EXPECT_TRUE(s.fileArea.empty());
    // Only the public key has a built-in value; it decodes to 32 bytes, the size of a libsodium
    // signing public key.
    EXPECT_EQ(decodePublicKey(s.publicKey).size(), 32u);
}

TEST_F(UpdateCheckTest, NoReleasePageAsksNothingAndSaysNothing)
{
    // No release page at all: the check stops silently with NotConfigured.
    UpdateSettings s = UpdateSettings::read(MemorySettings());
    Answering ui({true, true});
    EXPECT_EQ(runUpdateCheck(s, m_options, ui).outcome, UpdateOutcome::NotConfigured);
    EXPECT_TRUE(ui.notices.empty());
    EXPECT_TRUE(m_server.paths().empty());
}

TEST_F(UpdateCheckTest, QuittingEndsAStalledFetchAtOnce)
{
    TestHttpResponse stalled = reply("update_0.2", 200, "text/html");
    // The page promises 100000 bytes and then stalls.
    stalled.declaredLength = 100000;
    stalled.stall = true;
    m_server.serve("/download/", stalled);
    std::atomic<bool> quit{false};
    m_options.cancel = &quit;
    // Zero disables the low-speed abort, so only the quit flag can end the fetch.
    m_options.lowSpeedBytes = 0; // only the flag can end it
    // Waits until the server has seen the page request, so the flag is set while the fetch is
    // under way.
    std::thread quitter([&] {
        while (m_server.paths().empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        quit = true;
    });
    Answering ui({true, true});
    EXPECT_EQ(run(ui).outcome, UpdateOutcome::Cancelled);
    // Joined after the run, whose return shows that the flag ended the stalled fetch.
    quitter.join();
    EXPECT_TRUE(ui.notices.empty());
    EXPECT_TRUE(ui.questions.empty());
}
