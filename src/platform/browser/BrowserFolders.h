#pragma once

#include <QString>
#include <memory>

class QTemporaryDir;

namespace fl {

// The folders of one browser run, all removed together: a work folder under the user's
// temporary folder that holds the profile and the browser's output, and the temporary folder
// the browser is given as TMPDIR. Chromium puts a local socket under TMPDIR, and a socket
// path is limited to 107 bytes: when the work folder's path is too long for that, the
// browser's temporary folder is made in the first short system folder that takes it. Either
// way it is a folder of this run, so whatever the browser leaves in it (it is ended with
// SIGKILL) goes with the run. Used on the GUI thread.
class BrowserFolders {
  public:
    // Chromium's socket path adds about 45 bytes to TMPDIR; this leaves room beyond that.
    static constexpr qsizetype kLongestChildTempDir = 50;

    BrowserFolders();
    BrowserFolders(const BrowserFolders&) = delete;
    BrowserFolders& operator=(const BrowserFolders&) = delete;
    ~BrowserFolders();

    // Makes the folders of a new run (removing those of an earlier one). False with a
    // sentence for the user when one of them cannot be made.
    bool create(QString* error);
    void remove();

    bool isValid() const { return m_work != nullptr; }
    QString profileDir() const;
    QString outputLog() const;
    QString childTempDir() const { return m_childTemp; }

  private:
    bool createShortTempDir();

    std::unique_ptr<QTemporaryDir> m_work;
    // Only when the one inside the work folder would be too long.
    std::unique_ptr<QTemporaryDir> m_shortTemp;
    QString m_childTemp;
};

}  // namespace fl
