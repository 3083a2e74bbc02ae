// The ping probe: one extra client that asks the server for a small answer every 100 ms while
// the relay workload runs, to show whether the server still answers a quiet player when others
// overload it. Both transports deliver in order, so answers are matched to the oldest request
// still outstanding.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

#include "bench/relay/latency_histogram.h"

namespace VlmBench {

struct Workload;

class PingStats {
public:
    void Sent(uint64_t nowNs) {
        outstanding_.push_back(nowNs);
        ++sent_;
    }
    // An answer nobody asked for is ignored.
    void Answered(uint64_t nowNs) {
        if (outstanding_.empty()) return;
        const uint64_t sentNs = outstanding_.front();
        outstanding_.pop_front();
        rtt_.Record(nowNs > sentNs ? (nowNs - sentNs) / 1000 : 0);
    }
    uint64_t sent() const { return sent_; }
    uint64_t answered() const { return rtt_.total(); }
    size_t outstanding() const { return outstanding_.size(); }
    double answeredFraction() const { return sent_ > 0 ? static_cast<double>(answered()) / sent_ : 0; }
    // Round-trip times in microseconds.
    const LatencyHistogram& rtt() const { return rtt_; }

private:
    std::deque<uint64_t> outstanding_;
    uint64_t sent_ = 0;
    LatencyHistogram rtt_;
};

// One probe connection, used from one thread.
class PingProbe {
public:
    virtual ~PingProbe() = default;
    // Connects and identifies; false when that did not happen within a few seconds.
    virtual bool Connect() = 0;
    virtual void SendPing() = 0;
    // Waits at most `timeoutMs` and returns how many answers came.
    virtual int Poll(int timeoutMs) = 0;
};

using ProbeFactory = std::function<std::unique_ptr<PingProbe>(const Workload&)>;

}  // namespace VlmBench
