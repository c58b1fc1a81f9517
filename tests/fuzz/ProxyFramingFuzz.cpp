// The capture proxy's reading of what the browser sends: heads, requests and their bodies
// (Content-Length and chunked) are framed the same however the bytes arrive. The same stream
// is read once whole and once cut at points the fuzzer chooses, each piece a read of its own
// (a datagram of a sequenced-packet socket pair), through the proxy's real SocketStream; both
// reads must give the same transcript of heads, requests, body bytes and failures. A head the
// proxy passes upstream ends exactly at its end, so it cannot carry a second request, and its
// lines end only in CR LF.
//
// Input: the number of cuts and their offsets, then the stream.

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "FuzzSupport.h"
#include "http/HttpHead.h"
#include "platform/capture/ProxyRequest.h"
#include "platform/capture/SocketStream.h"

namespace {

using namespace fl;

// A small limit, so that short inputs reach the refusal of a head that is too large.
constexpr std::size_t kHeadLimit = 1024;
constexpr std::size_t kMaxStream = 64 * 1024;
constexpr std::size_t kMaxRead = 16 * 1024;  // SocketStream::fill reads at most this much
constexpr int kMaxRequests = 16;

void addResult(std::string& out, const char* what, IoResult r) {
    out.append(what).append(":").append(std::to_string(static_cast<int>(r))).append("\n");
}

// ProxyConnection::relayBody, with the relayed pieces collected instead of sent.
bool readBody(SocketStream& from, BodyFramer& body, std::string& relayed, std::string& out) {
    for (;;) {
        std::string& buffer = from.buffer();
        if (!buffer.empty() && !body.done()) {
            const std::size_t n = body.consume(buffer);
            FUZZ_CHECK(n <= buffer.size());
            relayed.append(buffer, 0, n);
            buffer.erase(0, n);
        }
        if (body.failed()) return false;
        if (body.done()) return true;
        const IoResult r = from.fill(1000);
        if (r != IoResult::Ok) {
            addResult(out, "body-read", r);
            return false;
        }
    }
}

// What the proxy makes of the stream when it arrives in these pieces.
std::string transcript(const std::vector<std::string_view>& pieces) {
    int fds[2];
    FUZZ_CHECK(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds) == 0);
    std::thread writer([&pieces, fd = fds[1]] {
        for (std::string_view piece : pieces) {
            if (::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL) !=
                static_cast<ssize_t>(piece.size()))
                break;  // the reader stopped early
        }
        ::close(fd);
    });

    std::string out;
    {
        // The stream owns the reading end: closing it at the end of this block lets a writer
        // that the reader left behind go.
        SocketStream stream{UniqueFd(fds[0]), -1};
        for (int i = 0; i < kMaxRequests; ++i) {
            std::size_t headSize = 0;
            const IoResult r = stream.readHead(kHeadLimit, 1000, headSize);
            addResult(out, "head", r);
            if (r == IoResult::Failed) {
                // The proxy answers 431 or 400 by this.
                out.append(stream.buffer().size() > kHeadLimit ? "too-large\n" : "cut-off\n");
            }
            if (r != IoResult::Ok) break;
            const std::string headBytes = stream.buffer().substr(0, headSize);
            stream.buffer().erase(0, headSize);
            const std::optional<HttpHead> head = HttpHead::parse(headBytes);
            if (!head) {
                out.append("bad-head\n");
                break;
            }
            const ProxyRequest request = ProxyRequest::fromHead(*head);
            out.append("request:").append(std::to_string(request.errorStatus)).append(" ");
            out.append(request.kind == ProxyRequest::Kind::Tunnel ? "tunnel " : "forward ");
            out.append(request.method).append(" ").append(request.host).append(":");
            out.append(std::to_string(request.port)).append(request.closeAfter ? " close\n" : "\n");
            if (request.errorStatus != 0 || request.kind == ProxyRequest::Kind::Tunnel) break;

            out.append(request.upstreamHead);
            FUZZ_CHECK(findHeadEnd(request.upstreamHead) == request.upstreamHead.size());
            // Servers that end a line at a bare CR would read other lines than the proxy did.
            for (std::size_t cr = request.upstreamHead.find('\r'); cr != std::string::npos;
                 cr = request.upstreamHead.find('\r', cr + 1)) {
                FUZZ_CHECK(request.upstreamHead.compare(cr, 2, "\r\n") == 0);
            }
            const std::optional<HttpHead> upstream = HttpHead::parse(request.upstreamHead);
            FUZZ_CHECK(upstream && !upstream->has("Proxy-Authorization"));

            BodyFramer body = request.body;
            std::string relayed;
            const bool complete = readBody(stream, body, relayed, out);
            out.append("body:").append(std::to_string(relayed.size())).append("\n").append(relayed);
            out.append(complete        ? "\nbody-done\n"
                       : body.failed() ? "\nbody-failed\n"
                                       : "\nbody-cut\n");
            if (!complete || request.closeAfter) break;
        }
    }
    writer.join();
    return out;
}

std::vector<std::string_view> cutInto(std::string_view stream, std::vector<std::size_t> cuts) {
    cuts.push_back(0);
    cuts.push_back(stream.size());
    std::sort(cuts.begin(), cuts.end());
    std::vector<std::string_view> pieces;
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
        std::string_view piece = stream.substr(cuts[i], cuts[i + 1] - cuts[i]);
        // An empty datagram would read as the end of the stream.
        while (!piece.empty()) {
            pieces.push_back(piece.substr(0, kMaxRead));
            piece.remove_prefix(std::min(piece.size(), kMaxRead));
        }
    }
    return pieces;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fl::fuzz::FuzzInput in(data, size);
    std::vector<std::size_t> offsets;
    for (int n = in.byte() % 32; n > 0; --n) {
        const std::size_t low = in.byte();
        offsets.push_back(low | std::size_t{in.byte()} << 8);
    }
    std::string stream = in.rest();
    if (stream.size() > kMaxStream) stream.resize(kMaxStream);
    std::vector<std::size_t> cuts;
    for (std::size_t offset : offsets) {
        if (!stream.empty()) cuts.push_back(offset % stream.size());
    }
    const std::string whole = transcript(cutInto(stream, {}));
    const std::string split = transcript(cutInto(stream, cuts));
    if (whole != split) {
        std::fprintf(stderr, "read whole:\n%s\nread in pieces:\n%s\n", whole.c_str(),
                     split.c_str());
    }
    FUZZ_CHECK(whole == split);
    return 0;
}
