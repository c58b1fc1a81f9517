#include "net/VideoRequestChoice.h"

#include "net/CapturedAddress.h"
#include "net/MediaRequestRules.h"
#include "text/Text.h"

namespace fl {
namespace {

enum class RowOutcome { Skip, Wait, Stream, Take };

struct RowResult {
    RowOutcome outcome = RowOutcome::Skip;
    int row = -1;         // the row taken, waited for or streaming; after redirects the last one
    bool stream = false;  // Take: the request or its answer names a manifest
};

// A redirect loop between captured rows ends here.
constexpr int kMaxRedirects = 10;

// The first row after row `after` that requests address with a GET.
int findRequestFor(std::span<const CapturedRequest> rows, int after, std::string_view address) {
    for (int j = after + 1; j < static_cast<int>(rows.size()); ++j) {
        const CapturedRequest& row = rows[static_cast<size_t>(j)];
        const CapturedRequestHead request = parseCapturedRequest(row.text, row.overTls);
        if (request.valid && request.method == "GET" && sameAddress(request.address, address))
            return j;
    }
    return -1;
}

RowResult judgeRow(std::span<const CapturedRequest> rows, int index,
                   const VideoRequestChoiceOptions& options, int redirectsLeft) {
    const CapturedRequest& row = rows[static_cast<size_t>(index)];
    const bool answerOverdue = row.ageMs >= options.answerWaitMs;
    const CapturedRequestHead request = parseCapturedRequest(row.text, row.overTls);
    bool manifest = false;
    bool document = false;
    switch (judgeRequest(request)) {
        case RequestLook::NotMedia:
        case RequestLook::AudioOnly:
            return {RowOutcome::Skip, index};
        case RequestLook::Document:
            document = true;
            break;
        case RequestLook::Segment:
            return {RowOutcome::Stream, index};
        case RequestLook::Manifest:
            manifest = true;
            break;
        case RequestLook::Media:
            break;
    }

    const AnswerJudgement answer =
        row.responseHead ? judgeAnswer(*row.responseHead) : AnswerJudgement{};
    // An address given straight to a stream's manifest: the browser loads it as the page.
    // Any other page, answered or not, is never the video.
    if (document && answer.look != AnswerLook::Manifest && answer.look != AnswerLook::Redirect)
        return {RowOutcome::Skip, index};
    switch (answer.look) {
        case AnswerLook::Media:
            // A manifest served as a byte stream or without a type stays one; the engine
            // tells the stream from the answer again.
            return {RowOutcome::Take, index, manifest};
        case AnswerLook::Manifest:
            return {RowOutcome::Take, index, true};
        case AnswerLook::Segment:
            return {RowOutcome::Stream, index};
        case AnswerLook::Rejected:
            // A playlist asked for by name and served as text: the engine tells a playlist
            // from a text by its first bytes.
            if (manifest && answer.textual) return {RowOutcome::Take, index, true};
            return {RowOutcome::Skip, index};
        case AnswerLook::Redirect: {
            if (redirectsLeft == 0) return {RowOutcome::Skip, index};
            const std::string target = resolveLocation(request.address, answer.location);
            const int next = findRequestFor(rows, index, target);
            if (next >= 0) {
                RowResult end = judgeRow(rows, next, options, redirectsLeft - 1);
                end.stream = end.stream || (manifest && end.outcome == RowOutcome::Take);
                return end;
            }
            // The browser follows at once; a follow-up that never comes rules the row out.
            // A page's redirect holds nothing up: it is rarely the stream.
            return {answerOverdue || document ? RowOutcome::Skip : RowOutcome::Wait, index};
        }
        case AnswerLook::Unknown:
            break;
    }

    if (!answerOverdue) return {RowOutcome::Wait, index};
    // Without an answer a manifest is taken by what it asks for: no play-info call asks for a
    // playlist. Otherwise only a media element's request is taken: a script's fetch may be a
    // play-info call as well as the media.
    if (manifest) return {RowOutcome::Take, index, true};
    const bool scriptFetch =
        request.fetchDest == "empty" || (request.fetchDest.empty() && request.xhrMarked);
    return {scriptFetch ? RowOutcome::Skip : RowOutcome::Take, index};
}

VideoRequestChoice chosenFrom(const CapturedRequest& row, int index, bool stream) {
    CapturedRequestHead request = parseCapturedRequest(row.text, row.overTls);
    VideoRequestChoice choice;
    choice.verdict = VideoRequestVerdict::Chosen;
    choice.row = index;
    choice.stream = stream;
    choice.address = std::move(request.address);
    choice.referer = std::move(request.referer);
    choice.cookie = std::move(request.cookie);
    choice.userAgent = std::move(request.userAgent);
    return choice;
}

}  // namespace

VideoRequestChoice chooseVideoRequest(std::span<const CapturedRequest> rows,
                                      const VideoRequestChoiceOptions& options) {
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        if (!containsText(rows[static_cast<size_t>(i)].text, kVideoRequestMarker)) continue;
        const RowResult result = judgeRow(rows, i, options, kMaxRedirects);
        switch (result.outcome) {
            case RowOutcome::Skip:
                continue;
            case RowOutcome::Wait: {
                VideoRequestChoice waiting;
                waiting.verdict = VideoRequestVerdict::Waiting;
                waiting.row = result.row;
                return waiting;
            }
            case RowOutcome::Stream: {
                VideoRequestChoice stream;
                stream.verdict = VideoRequestVerdict::Stream;
                stream.row = result.row;
                return stream;
            }
            // A redirect chain is judged by where it ends, but the task keeps the service's
            // own address and headers: the engine follows the redirect as the browser did, and
            // a signed address behind it may not outlive a pause. A stream's first marked
            // manifest is its master playlist (or its only one); the variant playlists it names
            // come later and are the engine's to pick.
            case RowOutcome::Take:
                return chosenFrom(rows[static_cast<size_t>(i)], i, result.stream);
        }
    }
    return {};
}

}  // namespace fl
