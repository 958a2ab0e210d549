#pragma once
// The look for a newer release (message 1258, once per start): it runs on a
// background worker so start-up never waits for the network; its questions
// are boxes that leave the window usable. A release to install is handed to
// the window, which passes it to the desktop's installer.

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QWidget;

namespace morvia {

class CWorkThread;
class Settings;

class UpdateFlow : public QObject
{
    Q_OBJECT

public:
    UpdateFlow(Settings& settings, QWidget* window);
    ~UpdateFlow() override;

    void start();
    // The check is still running or waiting for an answer.
    bool busy() const;
    // Ends the fetches at once and joins the worker; a box left open answers nobody.
    void stop();

signals:
    // From the worker's thread too.
    void noticeRequested(const QString& text);
    void installRequested(const QString& package);

private:
    void ask(const QString& text, std::function<void(bool)> answer);

    Settings& m_settings;
    QWidget* m_window;
    std::unique_ptr<CWorkThread> m_worker;
    std::atomic<bool> m_cancel{false};
};

} // namespace morvia
