#pragma once

// A TCP relay on loopback that misbehaves on the way back: it forwards every connection it
// accepts to a target port and, for the connections a fault names, cuts, resets, stalls or
// trickles what the target sends back. It knows nothing of HTTP, so it stands between a
// client and any real server (nginx in the engine's fault matrix).
//
//   fl::test::FaultProxy proxy(nginx.port());
//   proxy.setFault({.kind = ProxyFault::Kind::Reset, .afterBytes = 100000, .connections = 1});
//   // http://127.0.0.1:<proxy.port()>/v.mp4 now reaches nginx; the first connection is reset
//   // after 100000 bytes of the answer (head included).
//
// Threads: one accept thread and one relay thread per connection; every public member may be
// called from any thread. The destructor closes every connection and joins every thread.

#include <cstdint>
#include <memory>

namespace fl::test {

struct ProxyFault {
    enum class Kind {
        None,
        Cut,      // close both sides after afterBytes (a clean end of the stream)
        Reset,    // reset the client's connection after afterBytes (RST, not FIN)
        Stall,    // after afterBytes, send nothing more and keep the connection open
        Trickle,  // after afterBytes, send at bytesPerSecond
    };
    Kind kind = Kind::None;
    int64_t afterBytes = 0;  // of what the target sends back
    int64_t bytesPerSecond = 0;
    // The first this many connections get the fault (-1: all of them); later ones relay plainly.
    int connections = -1;
};

class FaultProxy {
  public:
    explicit FaultProxy(uint16_t targetPort);
    ~FaultProxy();
    FaultProxy(const FaultProxy&) = delete;
    FaultProxy& operator=(const FaultProxy&) = delete;

    bool listening() const;
    uint16_t port() const;
    // Applies to connections accepted after the call, counted from it.
    void setFault(const ProxyFault& fault);
    // Connections accepted so far.
    int connectionCount() const;

    struct Impl;

  private:
    std::unique_ptr<Impl> m_impl;
};

}  // namespace fl::test
