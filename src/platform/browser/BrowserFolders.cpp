/*
 * Makes and removes the folders of one browser run. create first clears any earlier run, then
 * makes a work folder; the browser's temporary folder goes inside it when its encoded path fits
 * kLongestChildTempDir, otherwise in a short system folder held apart. remove drops both
 * QTemporaryDir objects, deleting their folders, and the path getters return empty strings until
 * create succeeds.
 */
#include "platform/browser/BrowserFolders.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

namespace fl {

namespace {

bool fitsChildTempDir(const QString& path) {
    // Counts bytes in the file-system encoding, not characters, because the socket path limit is
    // in bytes.
    return QFile::encodeName(path).size() <= BrowserFolders::kLongestChildTempDir;
}

}  // namespace

BrowserFolders::BrowserFolders() = default;

BrowserFolders::~BrowserFolders() = default;

bool BrowserFolders::create(QString* error) {
    remove();
    m_work = std::make_unique<QTemporaryDir>(QDir::tempPath() +
                                             QStringLiteral("/fernlatch-browser-XXXXXX"));
    if (!m_work->isValid()) {
        *error = QStringLiteral(u"无法为浏览器建立临时文件夹：%1").arg(m_work->errorString());
        m_work.reset();
        return false;
    }
    const QString inside = m_work->filePath(QStringLiteral("tmp"));
    if (fitsChildTempDir(inside) &&
        QDir().mkdir(inside, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        m_childTemp = inside;
        return true;
    }
    // The work folder stays in use; only the browser's temporary folder moves.
    if (createShortTempDir()) return true;
    *error = QStringLiteral(u"无法为浏览器建立临时文件夹（%1）。").arg(inside);
    remove();
    return false;
}

bool BrowserFolders::createShortTempDir() {
    QStringList bases = {QStringLiteral("/tmp"), QStringLiteral("/var/tmp"),
                         QStringLiteral("/dev/shm")};
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) bases.append(runtime);
    for (const QString& base : bases) {
        auto folder = std::make_unique<QTemporaryDir>(base + QStringLiteral("/fernlatch-XXXXXX"));
        // A rejected candidate's QTemporaryDir is destroyed on continue, removing any folder it
        // made.
        if (!folder->isValid() || !fitsChildTempDir(folder->path())) continue;
        m_childTemp = folder->path();
        m_shortTemp = std::move(folder);
        return true;
    }
    return false;
}

void BrowserFolders::remove() {
    m_shortTemp.reset();
    m_work.reset();
    m_childTemp.clear();
}

QString BrowserFolders::profileDir() const {
    return m_work ? m_work->filePath(QStringLiteral("profile")) : QString();
}

QString BrowserFolders::outputLog() const {
    return m_work ? m_work->filePath(QStringLiteral("output.log")) : QString();
}

}  // namespace fl
