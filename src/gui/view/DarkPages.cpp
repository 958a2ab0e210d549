/*
 * Builds a dark colour style for the program's own pages and installs it in a web profile, and
 * adds a dark-mode flag for the browser engine. darkPageStyle() returns CSS that applies only when
 * a dark colour scheme is preferred, and it leaves the colours inside the stored "TContent" body
 * alone. installDarkPageStyle() wraps that CSS in a script that adds it to res: pages and to
 * local-server pages on the given port. useDarkBrowserTheme() appends "--force-dark-mode" to the
 * engine's flags variable.
 */
#include "gui/view/DarkPages.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

namespace morvia {

QString darkPageStyle()
{
    // Everything outside the stored body; the body's own colours stay.
    return QStringLiteral(
        "@media (prefers-color-scheme: dark) {\n"
        ":root { color-scheme: dark; }\n"
        "html { background: #1f1f21 none !important; border-color: #3c4043 !important; }\n"
        "body { background: #1f1f21 !important; }\n"
        ":where(body, body *):not(#TContent, #TContent *) { color: #e3e3e3 !important;"
        " background-color: transparent !important; border-color: #5f6368 !important; }\n"
        ":where(a, a *):not(#TContent *) { color: #8ab4f8 !important; }\n"
        ":where(a:visited, a:visited *):not(#TContent *) { color: #c58af9 !important; }\n"
        ":where(.header, .box .header, #search_result .header, #rss_block .header, .rss_header):not(#TContent *)"
        " { background: #2d2f33 none !important; }\n"
        ":where(a.item, a.item:link, a.item:visited, .menu ul li a, td.gray, #Loading):not(#TContent *)"
        " { background: #3c4043 none !important; color: #e3e3e3 !important; }\n"
        ":where(a.item:hover, .menu ul li a:hover):not(#TContent *) { background: #5f6368 none !important; }\n"
        ":where(#dir_list, .box, #search_result .line0):not(#TContent *) { background-color: #26272a !important; }\n"
        ":where(#search_result .line1):not(#TContent *) { background-color: #303134 !important; }\n"
        ":where(span.pathway, span.dir, #search_result .title, #rss_block .title, #Loading b):not(#TContent *)"
        " { color: #8ab4f8 !important; }\n"
        ":where(#search_result .title span, #Loading center, #search_result .del):not(#TContent *)"
        " { color: #f28b82 !important; }\n"
        ":where(input, textarea, select):not(#TContent *) { background-color: #303134 !important;"
        " color: #e3e3e3 !important; border-color: #5f6368 !important; }\n"
        "#TContent { color: #e3e3e3; }\n"
        "}\n");
}

void installDarkPageStyle(QWebEngineProfile* profile, int port)
{
    // The CSS is JSON-encoded inside a one-element array so its quotes and line breaks form a
    // valid JavaScript literal, which the script reads back as %2[0].
    const QString style = QString::fromUtf8(QJsonDocument(QJsonArray{darkPageStyle()}).toJson(QJsonDocument::Compact));
    QWebEngineScript script;
    script.setName(QStringLiteral("morvia-dark-pages"));
    // DocumentReady lets the script find head or documentElement. ApplicationWorld keeps it apart
    // from the page's own scripts, and only the top frame gets it.
    script.setInjectionPoint(QWebEngineScript::DocumentReady);
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setRunsOnSubFrames(false);
    // The check for the 'morvia-dark-pages' id stops a second run on the same document from adding
    // another style element.
    script.setSourceCode(
        QStringLiteral(
            "(function(){var l=location;"
            "var ours=l.protocol=='res:'||((l.hostname=='127.0.0.1'||l.hostname=='localhost')&&l.port=='%1');"
            "if(!ours||document.getElementById('morvia-dark-pages'))return;"
            "var s=document.createElement('style');s.id='morvia-dark-pages';s.textContent=%2[0];"
            "(document.head||document.documentElement).appendChild(s);})();")
            .arg(port)
            .arg(style));
    // Scripts of the same name are removed first, so a repeated install, for example with a new
    // port, replaces the script instead of stacking another one.
    for (const QWebEngineScript& old : profile->scripts()->find(script.name()))
        profile->scripts()->remove(old);
    profile->scripts()->insert(script);
}

void useDarkBrowserTheme()
{
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    // An existing flag returns early, so repeated calls never duplicate it; the space separator is
    // added only after existing flags.
    if (flags.contains("--force-dark-mode"))
        return;
    if (!flags.isEmpty())
        flags += ' ';
    flags += "--force-dark-mode";
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}

} // namespace morvia
