// LatencyHistogram: microsecond latencies in log-linear buckets (under 1% relative error), cheap
// enough to record every delivered call and mergeable across generator threads.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

namespace VlmBench {

class LatencyHistogram {
public:
    void Record(uint64_t micros) {
        ++counts_[Index(micros)];
        ++total_;
        if (micros > max_) max_ = micros;
    }
    void Merge(const LatencyHistogram& other) {
        for (size_t i = 0; i < counts_.size(); ++i) counts_[i] += other.counts_[i];
        total_ += other.total_;
        if (other.max_ > max_) max_ = other.max_;
    }
    uint64_t total() const { return total_; }
    uint64_t max() const { return max_; }
    // The smallest recorded value at or above fraction `q` of the samples (0 when empty).
    uint64_t Quantile(double q) const {
        if (total_ == 0) return 0;
        const uint64_t rank = static_cast<uint64_t>(q * static_cast<double>(total_ - 1)) + 1;
        uint64_t seen = 0;
        for (size_t i = 0; i < counts_.size(); ++i) {
            seen += counts_[i];
            if (seen >= rank) return ValueOf(i);
        }
        return max_;
    }

private:
    static constexpr int kSubBits = 7;
    static constexpr uint64_t kSub = 1u << kSubBits;

    static size_t Index(uint64_t v) {
        if (v < kSub) return static_cast<size_t>(v);
        const int shift = 63 - std::countl_zero(v) - kSubBits;
        return static_cast<size_t>(shift + 1) * kSub + static_cast<size_t>((v >> shift) - kSub);
    }
    static uint64_t ValueOf(size_t i) {
        if (i < kSub) return i;
        const int shift = static_cast<int>(i / kSub) - 1;
        return ((i % kSub) + kSub) << shift;
    }

    std::array<uint64_t, 58 * kSub> counts_{};
    uint64_t total_ = 0;
    uint64_t max_ = 0;
};

}  // namespace VlmBench
