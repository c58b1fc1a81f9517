#include "ui/main/FailureNotice.h"

#include "platform/qtext/GbkText.h"

namespace fl {

QString failureNoticeText(const EngineFailure& failure, const std::string& gbkFileName) {
    const QString name = fromGbk(gbkFileName);
    const QString what = fromGbk(failure.text);
    switch (failure.kind) {
        case FailureKind::NotVideo:
            return QStringLiteral(u"“%1”下载的不是视频文件（服务器送来的是%2），已停止。")
                .arg(name, what.isEmpty() ? QStringLiteral(u"别的内容") : what);
        case FailureKind::Stream:
            return QStringLiteral(u"“%1”的视频是分段播放的（%2），暂时无法保存。")
                .arg(name, what.isEmpty() ? QStringLiteral(u"HLS/DASH") : what);
        default:
            return {};
    }
}

QString failureNoticeTitle() { return QStringLiteral(u"提示"); }

}  // namespace fl
