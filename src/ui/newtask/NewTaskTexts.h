#pragma once

// The fixed texts of the new-task window and the pure rules behind its checks and its
// sniffing. Narrow texts are GBK (the core's encoding), the display texts UTF-16.
// Thread: any.

#include <QString>
#include <string>
#include <string_view>

namespace fl {

// Process-name filter of the capture: the program's executable name. Test binaries that take
// part in a capture carry it in their own names.
inline constexpr char kOwnProcessName[] = "fernlatch";
// Where the hidden browser goes once the video request has been seen.
inline constexpr char16_t kNeutralPage[] = u"about:blank";
inline constexpr int kScanPeriodMs = 500;

struct NewTaskMessages {
    static QString enterFileName() { return QStringLiteral("请输入文件名称！"); }
    static QString badFileName() { return QStringLiteral("非法文件名称！"); }
    static QString enterUrl() { return QStringLiteral("请输入URL地址！"); }
    static QString badUrl() { return QStringLiteral("错误URL地址！"); }
    static QString notVideoUrl() { return QStringLiteral("请输入正确的视频url！"); }
    static QString analysing() { return QStringLiteral("分析视频地址中.."); }
    static QString fileExists() { return QStringLiteral("存在同名文件，请修改文件名称"); }
    static QString fileExistsTitle() { return QStringLiteral("文件已存在"); }
    static QString noticeTitle() { return QStringLiteral("提示"); }
    static QString pickFolderTitle() { return QStringLiteral("选择目录:"); }
    // A picked folder whose name GBK cannot hold: the download would go to another folder.
    static QString folderNotUsable() {
        return QStringLiteral("所选文件夹的名称含有本程序无法使用的字符，请选择其他文件夹。");
    }
    static QString browserFailed(const QString& reason);
    // The video page itself could not be opened; error is the browser's reason
    // ("net::ERR_NAME_NOT_RESOLVED", "HTTP 404").
    static QString pageFailed(const QString& error);
    static QString noVideoAfterLoad(int seconds) {
        return QStringLiteral("页面加载后 %1 秒内没有发现视频，请确认网址是视频播放页。")
            .arg(seconds);
    }
    static QString pageNeverLoaded() {
        return QStringLiteral("网页长时间没有加载完成，请检查视频网址和网络。");
    }
    static QString streamedInPieces() {
        return QStringLiteral("该页面的视频是分段播放的（HLS/DASH），暂时无法保存。");
    }
};

// The message a check leaves in the message line; empty when it passes.
// The address must start with "ftp://", "http://" or "https://", letter case counting.
QString urlProblem(std::string_view gbkAddress);
// The name trimmed of half- and full-width spaces must not be empty nor hold / \ : * ? " < > |.
QString fileNameProblem(std::string_view gbkName);
// The lost-focus rule: the address must contain the video service's domain, case counting.
QString videoDomainProblem(std::string_view gbkAddress);

}  // namespace fl
