#include "remux/Remux.h"

#include <memory>
#include <mutex>
#include <vector>

#include "profile/LocalFiles.h"
#include "text/GbkLiteral.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
}

namespace fl::remux {

namespace {

struct InputCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
using Input = std::unique_ptr<AVFormatContext, InputCloser>;

struct OutputCloser {
    void operator()(AVFormatContext* c) const {
        if (c->pb != nullptr) avio_closep(&c->pb);
        avformat_free_context(c);
    }
};
using Output = std::unique_ptr<AVFormatContext, OutputCloser>;

struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using Packet = std::unique_ptr<AVPacket, PacketFree>;

std::string failure(const char* phrase, int error) {
    char words[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, words, sizeof words);
    return std::string(phrase) + ": " + words;
}

// One copied stream: where it comes from and how its timestamps are carried over.
struct Route {
    int inputStream = -1;
    AVStream* out = nullptr;
    AVRational inBase{1, 1};
    std::int64_t lastDts = AV_NOPTS_VALUE;  // in the output stream's time base
    std::int64_t lastDuration = 0;
    std::int64_t shift = 0;  // added after rescaling; grows at each discontinuity
};

struct Source {
    Input input;
    std::vector<Route> routes;  // at most one video and one audio
    Packet pending;             // read ahead, for the interleaving by time
    bool ended = false;
};

const char* const kOpenFailed = "无法读取分段"_gbk;
const char* const kWriteFailed = "无法写入视频文件"_gbk;
const char* const kNoStreams = "分段中没有视频"_gbk;

// libavformat's name for a local file: its own file protocol named, so that a colon in the
// name never reads as another protocol.
std::string avName(const std::string& gbkPath) { return "file:" + osPath(gbkPath).bytes; }

int openSource(const std::string& gbkPath, Source& source) {
    AVFormatContext* raw = nullptr;
    int error = avformat_open_input(&raw, avName(gbkPath).c_str(), nullptr, nullptr);
    if (error < 0) return error;
    source.input.reset(raw);
    error = avformat_find_stream_info(raw, nullptr);
    return error < 0 ? error : 0;
}

void addRoute(Source& source, AVMediaType type) {
    const int index = av_find_best_stream(source.input.get(), type, -1, -1, nullptr, 0);
    if (index < 0) return;
    source.routes.push_back(
        Route{.inputStream = index, .inBase = source.input->streams[index]->time_base});
}

Route* routeOf(Source& source, int streamIndex) {
    for (Route& r : source.routes) {
        if (r.inputStream == streamIndex) return &r;
    }
    return nullptr;
}

// The next packet of a routed stream, or false at the end (or on a read error, which ends
// the input as the demuxer does at a truncated tail).
bool readNext(Source& source, int& readError) {
    while (true) {
        av_packet_unref(source.pending.get());
        const int error = av_read_frame(source.input.get(), source.pending.get());
        if (error < 0) {
            if (error != AVERROR_EOF) readError = error;
            source.ended = true;
            return false;
        }
        if (routeOf(source, source.pending->stream_index) != nullptr) return true;
    }
}

double secondsOf(const Source& source) {
    const AVPacket* p = source.pending.get();
    const std::int64_t t = p->dts != AV_NOPTS_VALUE ? p->dts : p->pts;
    if (t == AV_NOPTS_VALUE) return 0;
    return static_cast<double>(t) * av_q2d(source.input->streams[p->stream_index]->time_base);
}

// created: whether the output file was opened, so that a failure removes only what it made.
RemuxResult copyAll(std::vector<Source>& sources, const RemuxRequest& request, bool& created) {
    AVFormatContext* rawOut = nullptr;
    // The file name is kept: +faststart reopens the file to move the index to the front.
    const std::string outName = avName(request.outputPath);
    int error = avformat_alloc_output_context2(&rawOut, nullptr, "mp4", outName.c_str());
    if (error < 0) return {.ok = false, .reason = failure(kWriteFailed, error)};
    const Output out(rawOut);

    // The earliest start of all inputs becomes zero; the inputs keep their offsets to it, so
    // separate audio stays in step with the video.
    std::int64_t start = AV_NOPTS_VALUE;
    for (Source& s : sources) {
        if (s.input->start_time != AV_NOPTS_VALUE &&
            (start == AV_NOPTS_VALUE || s.input->start_time < start)) {
            start = s.input->start_time;
        }
    }
    if (start == AV_NOPTS_VALUE) start = 0;

    for (Source& s : sources) {
        for (Route& r : s.routes) {
            r.out = avformat_new_stream(out.get(), nullptr);
            if (r.out == nullptr) return {.ok = false, .reason = failure(kWriteFailed, ENOMEM)};
            error =
                avcodec_parameters_copy(r.out->codecpar, s.input->streams[r.inputStream]->codecpar);
            if (error < 0) return {.ok = false, .reason = failure(kWriteFailed, error)};
            // The container chooses the tag; a TS stream's tag means nothing in mp4.
            r.out->codecpar->codec_tag = 0;
            r.out->time_base = r.inBase;
        }
    }
    if (out->nb_streams == 0) return {.ok = false, .reason = kNoStreams};

    error = avio_open(&out->pb, outName.c_str(), AVIO_FLAG_WRITE);
    if (error < 0) return {.ok = false, .reason = failure(kWriteFailed, error)};
    created = true;
    AVDictionary* options = nullptr;
    if (request.faststart) av_dict_set(&options, "movflags", "+faststart", 0);
    error = avformat_write_header(out.get(), &options);
    av_dict_free(&options);
    if (error < 0) return {.ok = false, .reason = failure(kWriteFailed, error)};

    int readError = 0;
    for (Source& s : sources) {
        s.pending.reset(av_packet_alloc());
        if (!s.pending) return {.ok = false, .reason = failure(kWriteFailed, ENOMEM)};
        readNext(s, readError);
    }
    while (true) {
        // The input whose next packet is earliest goes first, so the muxer's interleaving
        // buffer stays small whatever the length of the stream.
        Source* next = nullptr;
        for (Source& s : sources) {
            if (!s.ended && (next == nullptr || secondsOf(s) < secondsOf(*next))) next = &s;
        }
        if (next == nullptr) break;
        if (request.stop != nullptr && request.stop->load()) {
            return {.ok = false, .reason = {}, .stopped = true};
        }
        AVPacket* p = next->pending.get();
        Route& r = *routeOf(*next, p->stream_index);
        if (p->dts == AV_NOPTS_VALUE) p->dts = p->pts;
        if (p->pts == AV_NOPTS_VALUE) p->pts = p->dts;
        if (p->dts != AV_NOPTS_VALUE) {
            const std::int64_t offset = av_rescale_q(start, AV_TIME_BASE_Q, r.inBase);
            p->pts -= offset;
            p->dts -= offset;
        }
        av_packet_rescale_ts(p, r.inBase, r.out->time_base);
        if (p->dts != AV_NOPTS_VALUE) {
            p->pts += r.shift;
            p->dts += r.shift;
            // A timestamp that goes back is a discontinuity (a new clock after an inserted
            // piece); the stream goes on right after the previous packet instead.
            if (r.lastDts != AV_NOPTS_VALUE && p->dts <= r.lastDts) {
                const std::int64_t step =
                    r.lastDts + std::max<std::int64_t>(r.lastDuration, 1) - p->dts;
                r.shift += step;
                p->pts += step;
                p->dts += step;
            }
            r.lastDts = p->dts;
            r.lastDuration = p->duration;
        }
        p->stream_index = r.out->index;
        p->pos = -1;
        error = av_interleaved_write_frame(out.get(), p);
        if (error < 0) return {.ok = false, .reason = failure(kWriteFailed, error)};
        readNext(*next, readError);
    }
    if (readError != 0) return {.ok = false, .reason = failure(kOpenFailed, readError)};
    error = av_write_trailer(out.get());
    if (error < 0) return {.ok = false, .reason = failure(kWriteFailed, error)};
    return {.ok = true, .reason = {}};
}

}  // namespace

RemuxResult remuxToMp4(const RemuxRequest& request) {
    // libav's own notes ("moving the moov atom") are no news to the user of a desktop
    // program; its errors still reach standard error, and every failure is in the result.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_ERROR); });
    std::vector<Source> sources(request.audioPath.empty() ? 1 : 2);
    for (std::size_t k = 0; k < sources.size(); ++k) {
        const std::string& path = k == 0 ? request.videoPath : request.audioPath;
        if (const int error = openSource(path, sources[k]); error < 0) {
            return {.ok = false, .reason = failure(kOpenFailed, error)};
        }
    }
    addRoute(sources[0], AVMEDIA_TYPE_VIDEO);
    addRoute(sources.size() == 2 ? sources[1] : sources[0], AVMEDIA_TYPE_AUDIO);
    bool created = false;
    RemuxResult result = copyAll(sources, request, created);
    // The muxer is closed first (by copyAll's return), then its half-written file removed.
    if (!result.ok && created) deleteFile(request.outputPath);
    return result;
}

}  // namespace fl::remux
