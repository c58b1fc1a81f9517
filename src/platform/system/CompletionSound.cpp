#include "platform/system/CompletionSound.h"

#include <QSoundEffect>

namespace fl {

CompletionSound::CompletionSound(const QUrl& source, QObject* parent)
    : QObject(parent), m_source(source) {}

CompletionSound::~CompletionSound() = default;

void CompletionSound::play() {
    ++m_playCount;
    // Created late so that a run in which nothing completes never opens the audio system.
    if (!m_effect) {
        m_effect = new QSoundEffect(this);
        m_effect->setLoopCount(1);
        m_effect->setSource(m_source);
    }
    if (m_effect->status() == QSoundEffect::Error) return;
    // The sample loads asynchronously; QSoundEffect starts it once loaded.
    m_effect->play();
}

}  // namespace fl
