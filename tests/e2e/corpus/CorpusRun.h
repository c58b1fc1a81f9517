#pragma once

// One page of the corpus through the program as a user drives it: the real main window over
// the real download engine, a real new-task window over it (its real capture proxy and hidden
// browser), the page address and a file name typed in, a click on "立即下载", then a wait for
// what follows: a task and the end of its download, or a message box.
// Thread: GUI thread.

#include <QString>
#include <QStringList>
#include <string>
#include <vector>

namespace fl::test {

class CorpusServer;

struct ShownMessage {
    QString text;
    QString title;
};

// What ffprobe and ffmpeg make of a video file.
struct MediaFacts {
    std::string codecs;  // one codec name a line, in the file's stream order
    double durationS = 0;
    std::vector<std::string> videoFrames;  // one hash per decoded picture
};

MediaFacts mediaFacts(const QString& path);

// One task as it stands at the end of the run.
struct TaskAtEnd {
    QString address;
    QString fileName;
    int state = 0;
    QString finalSha256;    // of the renamed file; empty when there is none
    MediaFacts media;       // of the renamed file
    bool partLeft = false;  // the ".tmp" file is still there
};

struct CorpusOutcome {
    int tasksCreated = 0;
    // The first task as it was created: its address and the headers its download sends
    // (empty when the engine's defaults apply).
    QString address;
    QString referer;
    QString cookie;
    QString userAgent;
    std::vector<TaskAtEnd> tasks;
    std::vector<ShownMessage> messages;
    QStringList filesLeft;  // names in the download folder at the end
    // Diagnosis: the first line of every request the window captured (when the capture list
    // still holds them) and what the server answered meanwhile.
    QStringList captured;
    QStringList served;
    qint64 clickToOutcomeMs = -1;
    qint64 totalMs = 0;
};

struct CorpusTimings {
    int browserReadyMs = 30000;
    // From the click to a task or a message: more than the window's 30 s for a page that
    // shows no video.
    int outcomeMs = 45000;
    // From the task to the end of its download.
    int downloadMs = 30000;
    // After a message: time for a task that should not come.
    int settleMs = 1500;
};

CorpusOutcome runCorpusPage(CorpusServer& server, const QString& pageAddress,
                            const QString& fileName, const CorpusTimings& timings = {});

}  // namespace fl::test
