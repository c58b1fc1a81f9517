#pragma once

// Finds where the body of one HTTP/1.x message ends in a byte stream, without changing a byte:
// the proxy relays bodies raw and only needs to know when the next message begins.

#include <cstdint>
#include <string>
#include <string_view>

namespace fl {

class BodyFramer {
  public:
    enum class Kind { None, Length, Chunked, UntilClose };

    static BodyFramer none() { return BodyFramer(Kind::None, 0); }
    static BodyFramer length(std::uint64_t bytes) { return BodyFramer(Kind::Length, bytes); }
    static BodyFramer chunked() { return BodyFramer(Kind::Chunked, 0); }
    static BodyFramer untilClose() { return BodyFramer(Kind::UntilClose, 0); }

    Kind kind() const { return m_kind; }

    // Takes the next bytes of the stream and returns how many of them belong to the body; the
    // rest belongs to whatever follows. Stops taking bytes once done() or failed().
    std::size_t consume(std::string_view bytes);

    // The whole body has been seen. A close-delimited body is never done by its bytes alone.
    bool done() const { return m_state == State::Done; }
    // The chunked framing is broken; the stream cannot be relayed further.
    bool failed() const { return m_state == State::Failed; }

  private:
    enum class State { SizeLine, Data, DataCr, DataLf, Trailer, Raw, Done, Failed };

    BodyFramer(Kind kind, std::uint64_t bytes);
    bool endSizeLine();

    Kind m_kind;
    State m_state;
    std::uint64_t m_remaining = 0;
    std::string m_line;
};

}  // namespace fl
