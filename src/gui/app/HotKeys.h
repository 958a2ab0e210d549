#pragma once
// Global hot keys (Win+letter) through X11 where the session runs on X11, and
// key strokes sent to the foreground program through XTest. On other
// platforms registration fails and the caller reports it.

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <functional>
#include <map>

namespace morvia {

class HotKeys : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT

public:
    explicit HotKeys(QObject* parent = nullptr);
    ~HotKeys() override;

    // Grabs Super+key (an X keysym such as XK_a) for the whole session.
    // Returns false when the session is not X11 or another program holds it.
    bool registerHotKey(int id, unsigned long keysym);

    // Sends Ctrl+C to the program that has the keyboard (Ctrl down, C down,
    // 50 ms, C up, Ctrl up). Returns false without X11/XTest.
    static bool sendCopyKeys();
    // The caption of the window that has the focus, if it can be found.
    static QString foregroundWindowCaption();

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

signals:
    void activated(int id);

private:
    struct Grab
    {
        unsigned int keycode;
    };
    std::map<int, Grab> m_grabs;
};

} // namespace morvia
