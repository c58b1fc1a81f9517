#pragma once

// The sound played once when a download completes, a WAV held in the program's resources.
// Playing never blocks and never fails visibly: without a sound device (as on a build server)
// nothing is heard and nothing else changes.
// Thread: GUI thread.

#include <QObject>
#include <QUrl>

class QSoundEffect;

namespace fl {

class CompletionSound : public QObject {
    Q_OBJECT
  public:
    static constexpr const char16_t* kDefaultSource = u"qrc:/sound/done.wav";

    explicit CompletionSound(const QUrl& source = QUrl(QString::fromUtf16(kDefaultSource)),
                             QObject* parent = nullptr);
    ~CompletionSound() override;

    // Starts one playback (not looped); a playback still running starts over.
    void play();
    // How many times play was asked for.
    int playCount() const { return m_playCount; }

  private:
    QUrl m_source;
    QSoundEffect* m_effect = nullptr;  // created on the first play
    int m_playCount = 0;
};

}  // namespace fl
