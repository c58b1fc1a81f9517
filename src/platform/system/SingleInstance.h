#pragma once

// The single-instance rule of the program. A named instance exists exactly while a first
// instance's process lives: it is a lock on "<runtime dir>/<name>.lock" that the kernel drops
// when the process ends, even by SIGKILL, so a leftover file never locks the user out. The
// first instance also listens on the local socket "<runtime dir>/<name>", over which a second
// start asks it to show a window (the hand-over).
//
// The runtime dir is $XDG_RUNTIME_DIR, else a private folder under the temporary folder.
// Thread: GUI thread; showWindowRequested is emitted on it.

#include <QObject>
#include <QString>

#include "profile/UniqueFd.h"

class QLocalServer;
class QLocalSocket;

namespace fl {

// ShowWindow's normal-show command, the only one the program sends.
constexpr int kShowNormal = 1;

class SingleInstance : public QObject {
    Q_OBJECT
  public:
    explicit SingleInstance(const QString& name, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when a process holds the named instance now (this one included).
    bool exists() const;
    // Makes this process the first instance: takes the lock and listens. False when another
    // process holds it.
    bool create();
    bool isCreated() const { return m_lockFd.valid(); }

    // Second start: asks the first instance to show the window with this handle. Waits at most
    // timeoutMs for the request to be written. False when no first instance answers.
    static bool requestShowWindow(const QString& name, quint64 handle, int showCommand,
                                  int timeoutMs = 2000);

    static QString runtimeDirectory();

  signals:
    void showWindowRequested(quint64 handle, int showCommand);

  private:
    void readRequests();
    void readLines(QLocalSocket* socket);

    QString m_name;
    UniqueFd m_lockFd;  // holding it holds the lock
    QLocalServer* m_server = nullptr;
};

}  // namespace fl
