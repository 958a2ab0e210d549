// Printing a document to a PDF file: the window's way (the browser engine
// loads the document's print page from the local server and prints it with
// printToPdf) next to Chromium's own --print-to-pdf of the same page on the
// same machine, measured in the same run. The document has 160 lines of
// English and Chinese text; the pages come from `morvia serve` of a temporary
// cabinet. Runs headless:
//   bench_print [--runs N] [--chromium PATH]
// Prints per run both times and both PDF sizes, the ratio ours / Chromium,
// the median ratio, whether our PDF stays under 1 MB, and the load average.
// Exits 1 only when something could not run.

#include "core/store/Cabinet.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#ifndef MORVIA_PROGRAM
#error "MORVIA_PROGRAM names the built morvia program"
#endif

using namespace morvia;

namespace {

constexpr qint64 kOneMegabyte = 1024 * 1024;
constexpr int kLines = 160;
static_assert(kLines % 2 == 0);
constexpr int kTimeoutMs = 180000;

QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("(unreadable)");
    return QString::fromLatin1(f.readAll()).trimmed();
}

// Something could not run: the reason, and exit 1 once everything made is
// cleaned away.
struct Failure
{
    QString reason;
};

[[noreturn]] void fail(const QString& reason)
{
    throw Failure{reason};
}

// The cabinet with one document of kLines lines; its NodeId.
int writeCabinet(const std::string& path)
{
    if (!createCabinetFile(path))
        fail(QStringLiteral("cannot make a cabinet at %1").arg(QString::fromStdString(path)));
    Cabinet cabinet;
    if (!cabinet.open(path, [](const std::string& t) { std::fprintf(stderr, "%s\n", t.c_str()); }))
        fail(QStringLiteral("cannot open the new cabinet"));
    NewNode folder;
    folder.title = "打印";
    folder.type = NodeType::Folder;
    NewNode doc;
    doc.title = "打印测试文档";
    doc.parentId = cabinet.newNode(folder);
    const int id = cabinet.newNode(doc);
    std::string body;
    for (int i = 1; i <= kLines; ++i) {
        body += "<p>line " + std::to_string(i) + " of the printed text";
        // Every other line in Chinese too: the PDF carries a CJK font.
        if (i % 2 == 0)
            body += "，打印到文件的第" + std::to_string(i) + "行中文内容";
        body += "</p>";
    }
    cabinet.writeContent(id, body, "");
    // Closed before serving: the server holds the cabinet for writing.
    cabinet.close();
    return id;
}

// `morvia serve` on the cabinet, with settings and copies kept in `home`.
// Returns the address it listens on.
QString startServer(QProcess& server, const QString& cabinet, const QString& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    server.setProcessEnvironment(env);
    server.start(QStringLiteral(MORVIA_PROGRAM), {QStringLiteral("serve"), cabinet});
    if (!server.waitForStarted(30000))
        fail(QStringLiteral("cannot start %1: %2").arg(QStringLiteral(MORVIA_PROGRAM), server.errorString()));
    const QString prefix = QStringLiteral("listening on ");
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 30000) {
        while (server.canReadLine()) {
            const QString line = QString::fromUtf8(server.readLine()).trimmed();
            if (line.startsWith(prefix))
                return line.mid(prefix.size());
        }
        if (server.state() == QProcess::NotRunning)
            break;
        server.waitForReadyRead(500);
    }
    fail(QStringLiteral("morvia serve did not say where it listens: %1")
             .arg(QString::fromUtf8(server.readAllStandardError()).trimmed()));
}

// The server process, stopped however the bench ends.
struct Server
{
    QProcess process;

    ~Server()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        // SIGTERM: it writes the reads it counted and stops.
        process.terminate();
        if (!process.waitForFinished(15000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
};

struct Printed
{
    double ms = 0;
    qint64 bytes = 0;
};

// The window's way: load the print page, then printToPdf when it has loaded.
// Timed from load() to pdfPrintingFinished.
std::optional<Printed> printOurs(QWebEnginePage& page, const QUrl& url, const QString& file, QString& error)
{
    QFile::remove(file);
    QEventLoop loop;
    bool ok = false;
    bool done = false;
    double ms = 0;
    QElapsedTimer t;
    const QPageLayout layout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(10, 10, 10, 10),
                             QPageLayout::Millimeter);
    auto loaded = QObject::connect(&page, &QWebEnginePage::loadFinished, &loop, [&](bool loadedOk) {
        if (!loadedOk) {
            error = QStringLiteral("the print page did not load");
            done = true;
            loop.quit();
            return;
        }
        page.printToPdf(file, layout);
    });
    auto printed =
        QObject::connect(&page, &QWebEnginePage::pdfPrintingFinished, &loop, [&](const QString&, bool printedOk) {
            ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
            ok = printedOk;
            if (!printedOk)
                error = QStringLiteral("printToPdf reported a failure");
            done = true;
            loop.quit();
        });
    QTimer::singleShot(kTimeoutMs, &loop, [&] {
        if (!done)
            error = QStringLiteral("no PDF within %1 s").arg(kTimeoutMs / 1000);
        loop.quit();
    });
    t.start();
    page.load(url);
    if (!done)
        loop.exec();
    QObject::disconnect(loaded);
    QObject::disconnect(printed);
    if (!done || !ok)
        return std::nullopt;
    return Printed{ms, QFileInfo(file).size()};
}

// The reference: a Chromium process printing the page, by its wall time.
std::optional<Printed> printChromium(const QString& chromium, const QString& profile, const QString& url,
                                     const QString& file, QString& error)
{
    QFile::remove(file);
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer t;
    t.start();
    // A profile of its own: neither the user's nor another Chromium's.
    p.start(chromium, {QStringLiteral("--headless"), QStringLiteral("--disable-gpu"), QStringLiteral("--no-sandbox"),
                       QStringLiteral("--user-data-dir=") + profile, QStringLiteral("--print-to-pdf=") + file, url});
    if (!p.waitForStarted(30000)) {
        error = QStringLiteral("cannot start %1: %2").arg(chromium, p.errorString());
        return std::nullopt;
    }
    if (!p.waitForFinished(kTimeoutMs)) {
        p.kill();
        p.waitForFinished(5000);
        error = QStringLiteral("chromium did not finish within %1 s").arg(kTimeoutMs / 1000);
        return std::nullopt;
    }
    const double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
    const qint64 bytes = QFileInfo(file).size();
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0 || bytes <= 0) {
        error = QStringLiteral("chromium wrote no PDF (exit %1): %2")
                    .arg(p.exitCode())
                    .arg(QString::fromUtf8(p.readAll()).trimmed().right(500));
        return std::nullopt;
    }
    return Printed{ms, bytes};
}

// Fails unless the PDF holds the document's last line, English and Chinese,
// as text: one printed before the page was complete lacks it. False when it could not be checked
// (no pdftotext).
bool holdsLastLine(const QString& file, const QString& whose)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (tool.isEmpty())
        return false;
    QProcess p;
    p.start(tool, {file, QStringLiteral("-")});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        fail(QStringLiteral("pdftotext could not read %1 PDF %2").arg(whose, file));
    const QString words = QString::fromUtf8(p.readAllStandardOutput());
    // kLines is even: the last line has its Chinese part.
    if (!words.contains(QStringLiteral("line %1 of the printed text").arg(kLines))
        || !words.contains(QStringLiteral("第%1行中文内容").arg(kLines)))
        fail(QStringLiteral("%1 PDF lacks the document's last line: printed before the page was complete").arg(whose));
    return true;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace

int run(int argc, char** argv)
{
    int runs = 3;
    QString chromium = QStringLiteral("/usr/bin/chromium");
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc) {
            try {
                runs = std::stoi(argv[++i]);
            } catch (const std::exception&) {
                runs = 0;
            }
            if (runs < 1)
                fail(QStringLiteral("--runs takes a whole number of at least 1"));
        } else if (a == "--chromium" && i + 1 < argc) {
            chromium = QString::fromLocal8Bit(argv[++i]);
        } else {
            fail(QStringLiteral("unknown argument %1 (usage: bench_print [--runs N] [--chromium PATH])")
                     .arg(QString::fromLocal8Bit(argv[i])));
        }
    }

    // The browser as the window's tests run it: no sandbox, no graphics card,
    // the offscreen platform unless another is asked for.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QGuiApplication app(argc, argv);

    QTemporaryDir dir;
    if (!dir.isValid())
        fail(QStringLiteral("cannot make a temporary folder"));
    const QString cabinet = dir.filePath(QStringLiteral("print.fly"));
    const int docId = writeCabinet(cabinet.toStdString());

    Server server;
    const QString base = startServer(server.process, cabinet, dir.path());
    const QString printUrl = base + (base.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/"))
                             + QStringLiteral("PRINT/%1").arg(docId);

    const bool haveChromium = QFileInfo(chromium).isExecutable();
    const QString profileDir = dir.filePath(QStringLiteral("chromium-profile"));
    QString error;
    // Both start warm: our engine has loaded a page once, and Chromium has made
    // its profile and been read from disk once. Chromium's start-up still
    // counts in each of its runs: it is part of what its command costs.
    QWebEngineProfile profile; // off the record: no keyring, nothing on disk
    profile.setHttpCacheType(QWebEngineProfile::NoCache);
    QWebEnginePage page(&profile);
    {
        QEventLoop loop;
        QObject::connect(&page, &QWebEnginePage::loadFinished, &loop, &QEventLoop::quit);
        QTimer::singleShot(kTimeoutMs, &loop, &QEventLoop::quit);
        page.load(QUrl(QStringLiteral("about:blank")));
        loop.exec();
    }
    if (haveChromium
        && !printChromium(chromium, profileDir, QStringLiteral("about:blank"), dir.filePath(QStringLiteral("warm.pdf")),
                          error))
        fail(QStringLiteral("chromium warm-up: ") + error);

    std::printf("page: %s (%d lines)\n", qPrintable(printUrl), kLines);
    std::printf("load average before: %s\n", qPrintable(loadAverage()));
    if (!haveChromium)
        std::printf("chromium: %s is missing; only Morvia's figures follow\n", qPrintable(chromium));
    std::printf("%-4s %12s %12s %12s %12s %8s\n", "run", "ours ms", "chromium ms", "ours KB", "chromium KB", "ratio");

    std::vector<double> ratios;
    std::vector<double> ourMs;
    qint64 largest = 0;
    bool checked = false;
    for (int r = 1; r <= runs; ++r) {
        const QString ourPdf = dir.filePath(QStringLiteral("morvia-%1.pdf").arg(r));
        const std::optional<Printed> ours = printOurs(page, QUrl(printUrl), ourPdf, error);
        if (!ours)
            fail(QStringLiteral("run %1, Morvia: %2").arg(r).arg(error));
        checked = holdsLastLine(ourPdf, QStringLiteral("Morvia's"));
        ourMs.push_back(ours->ms);
        largest = std::max(largest, ours->bytes);
        if (!haveChromium) {
            std::printf("%-4d %12.1f %12s %12.1f %12s %8s\n", r, ours->ms, "-", ours->bytes / 1024.0, "-", "-");
            std::fflush(stdout);
            continue;
        }
        const QString theirPdf = dir.filePath(QStringLiteral("chromium-%1.pdf").arg(r));
        const std::optional<Printed> theirs = printChromium(chromium, profileDir, printUrl, theirPdf, error);
        if (!theirs)
            fail(QStringLiteral("run %1, chromium: %2").arg(r).arg(error));
        holdsLastLine(theirPdf, QStringLiteral("Chromium's"));
        const double ratio = ours->ms / theirs->ms;
        ratios.push_back(ratio);
        std::printf("%-4d %12.1f %12.1f %12.1f %12.1f %8.2f\n", r, ours->ms, theirs->ms, ours->bytes / 1024.0,
                    theirs->bytes / 1024.0, ratio);
        std::fflush(stdout);
    }
    std::printf("median ours: %.1f ms\n", median(ourMs));
    if (haveChromium)
        std::printf("median ratio ours / chromium: %.2f (goal: at most 2: %s)\n", median(ratios),
                    median(ratios) <= 2.0 ? "met" : "missed");
    std::printf("largest PDF of ours: %.1f KB, under 1 MB: %s\n", largest / 1024.0,
                largest < kOneMegabyte ? "yes" : "no");
    std::printf("last line found as text in every PDF: %s\n", checked ? "yes" : "not checked (no pdftotext)");
    std::printf("load average after: %s (%d cores)\n", qPrintable(loadAverage()), QThread::idealThreadCount());
    return 0;
}

int main(int argc, char** argv)
{
    try {
        return run(argc, argv);
    } catch (const Failure& f) {
        std::fprintf(stderr, "bench_print: %s\n", qPrintable(f.reason));
        return 1;
    }
}
