/*
 * Turns an engine failure into user text. The file name and the engine's reason both arrive
 * GBK-encoded and are decoded with fromGbk. failureNoticeText gives a box message only for the
 * NotVideo and Stream kinds, with a fixed phrase when the engine's text is empty.
 * failureReasonText always gives a tooltip that starts with the failure prefix, except for kind
 * None with no text.
 */
#include "ui/main/FailureNotice.h"

#include "platform/qtext/GbkText.h"

namespace fl {
namespace {

// A stream refusal the engine gave no reason for.
QString streamRefused() { return QStringLiteral(u"无法保存该视频流"); }

}  // namespace

QString failureNoticeText(const EngineFailure& failure, const std::string& gbkFileName) {
    const QString name = fromGbk(gbkFileName);
    const QString what = fromGbk(failure.text);
    switch (failure.kind) {
        case FailureKind::NotVideo:
            return QStringLiteral(u"“%1”下载的不是视频文件（服务器送来的是%2），已停止。")
                .arg(name, what.isEmpty() ? QStringLiteral(u"别的内容") : what);
        // The engine downloads streams; what it refuses (a live stream, DRM, a stream over
        // 2 GB) it names in a short reason.
        case FailureKind::Stream:
            return QStringLiteral(u"“%1”下载失败：%2。")
                .arg(name, what.isEmpty() ? streamRefused() : what);
        // Every other kind, None included, gives an empty string, which callers take as no box to
        // show.
        default:
            return {};
    }
}

QString failureNoticeTitle() { return QStringLiteral(u"提示"); }

QString failureReasonText(const EngineFailure& failure) {
    // The engine's own text wins whenever it is present, whatever the kind; the switch only
    // supplies a phrase when that text is empty.
    QString reason = fromGbk(failure.text);
    if (reason.isEmpty()) {
        switch (failure.kind) {
            case FailureKind::None:
                // Returned directly, so this case lacks the colon and reason that the other cases
                // get.
                return QStringLiteral(u"下载失败");
            case FailureKind::NotVideo:
                reason = QStringLiteral(u"服务器送来的不是视频");
                break;
            case FailureKind::Stream:
                reason = streamRefused();
                break;
            case FailureKind::HttpError:
                reason = QStringLiteral(u"服务器拒绝了请求");
                break;
            case FailureKind::Network:
                reason = QStringLiteral(u"连接不到服务器");
                break;
            case FailureKind::LocalFile:
                reason = QStringLiteral(u"无法写入本地文件");
                break;
            case FailureKind::Other:
                reason = QStringLiteral(u"下载未能完成");
                break;
        }
    }
    return QStringLiteral(u"下载失败：") + reason;
}

}  // namespace fl
