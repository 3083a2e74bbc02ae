// Encoding and decoding of remote-call argument arrays and data trees. Each group has a
// baseline in the same run: copying the encoded bytes with memcpy, the least any encoder
// could cost. The "allocs" counter is heap allocations per iteration.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench/heap_allocations.h"
#include "net/wire/binary_extensions.h"
#include "net/wire/buffer.h"
#include "net/wire/data_node.h"

namespace VlmNET {
namespace {

// Measures heap use from its construction to its destruction. Declare it after the setup and just
// before the timed loop, so that encoding the input and creating buffers stay out of the count.
// kAvgIterations divides the total by the iteration count: 3000 allocations over 1000 iterations
// show as 3.
class AllocationCounter {
public:
    explicit AllocationCounter(benchmark::State& state)
        : state_(state), start_(bench::HeapAllocations()) {}
    ~AllocationCounter() {
        state_.counters["allocs"] =
            benchmark::Counter(static_cast<double>(bench::HeapAllocations() - start_),
                               benchmark::Counter::kAvgIterations);
    }

private:
    benchmark::State& state_;
    int64_t start_;
};

// A typical remote call: a position, a rotation, a speed, a flag and a short text.
const std::vector<Value>& CallArguments() {
    // Built once, on the first call; later calls return the same vector, so building the values
    // costs nothing inside a timed loop.
    static const std::vector<Value> args = {Value(Vector3{1.5f, 2, -3}), Value(Quaternion{0, 0, 0, 1}),
                                            Value(7.25f), Value(true), Value(int32_t{42}),
                                            Value("Shoot")};
    return args;
}

// Encodes the arguments with WriteArray, the same call WriteArgs times, so the baselines copy and
// the readers decode exactly the bytes the encoder produces.
std::vector<uint8_t> EncodedArguments() {
    ByteStream s;
    BinaryWriter w(s);
    BinaryExtensions::WriteArray(w, CallArguments());
    return s.ToVector();
}

void WriteArgsBaseline(benchmark::State& state) {
    // Encoded before the counter and the loop, so only the copy is measured.
    const std::vector<uint8_t> encoded = EncodedArguments();
    BufferRef buffer = BufferRef::Create();
    AllocationCounter allocs(state);
    for (auto _ : state) {
        // Both write benchmarks go through the same BeginWriting and EndWriting on one reused
        // buffer, so the difference between their times is the cost of encoding the values.
        BinaryWriter& w = buffer->BeginWriting(false);
        w.WriteBytes(encoded);
        // Makes the result count as used; otherwise the compiler could drop the work being timed.
        benchmark::DoNotOptimize(buffer->EndWriting());
    }
    // Total bytes over the whole run, from which the library reports throughput: 100 bytes over
    // 1000 iterations would be 100000.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(encoded.size()));
}
BENCHMARK(WriteArgsBaseline);

void WriteArgs(benchmark::State& state) {
    const auto& args = CallArguments();
    BufferRef buffer = BufferRef::Create();
    AllocationCounter allocs(state);
    for (auto _ : state) {
        BinaryWriter& w = buffer->BeginWriting(false);
        BinaryExtensions::WriteArray(w, args);
        benchmark::DoNotOptimize(buffer->EndWriting());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(EncodedArguments().size()));
}
BENCHMARK(WriteArgs);

void ReadArgsBaseline(benchmark::State& state) {
    const std::vector<uint8_t> encoded = EncodedArguments();
    // Allocated once at full size, so the copy loop itself needs no heap.
    std::vector<uint8_t> out(encoded.size());
    AllocationCounter allocs(state);
    for (auto _ : state) {
        std::memcpy(out.data(), encoded.data(), encoded.size());
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(ReadArgsBaseline);

void ReadArgs(benchmark::State& state) {
    const std::vector<uint8_t> encoded = EncodedArguments();
    ByteStream stream(encoded);
    BinaryReader r(stream);
    AllocationCounter allocs(state);
    for (auto _ : state) {
        // Each read leaves the stream at the end of the array, so it must be rewound before the
        // next one.
        stream.Seek(0);
        benchmark::DoNotOptimize(BinaryExtensions::ReadArray(r));
    }
}
BENCHMARK(ReadArgs);

// The same read into a fresh array each time, as a decoder without scratch arrays would.
void ReadArgsIntoNewArray(benchmark::State& state) {
    const std::vector<uint8_t> encoded = EncodedArguments();
    ByteStream stream(encoded);
    BinaryReader r(stream);
    AllocationCounter allocs(state);
    for (auto _ : state) {
        stream.Seek(0);
        // The array is read as an int count followed by that many objects; CallArguments gives
        // six.
        const int32_t count = Serialization::ReadInt(r);
        // Constructed inside the loop on purpose, so its allocation is charged to each iteration.
        std::vector<Value> args(static_cast<size_t>(count));
        for (Value& v : args) v = Serialization::ReadObject(r);
        benchmark::DoNotOptimize(args.data());
    }
}
BENCHMARK(ReadArgsIntoNewArray);

// A channel's data: 32 players with a name, a score, a position and a few flags.
DataNode ChannelTree() {
    // Two settings plus 32 players with five values each, 160 player values in all. The content is
    // fixed, so each call builds an equal tree and runs can be compared.
    DataNode root("channel");
    root.SetChild("map", "Harbour");
    root.SetChild("mode", 2);
    for (int i = 0; i < 32; ++i) {
        // Used only until the next AddChild, so nothing here depends on earlier child pointers
        // staying valid as the root grows.
        DataNode* p = root.AddChild("player" + std::to_string(i));
        p->SetChild("name", "Player " + std::to_string(i));
        p->SetChild("chScore", i * 10);
        p->SetChild("position", Vector3{static_cast<float>(i), 0.5f, -2});
        p->SetChild("ready", i % 2 == 0);
        p->SetChild("kills", std::vector<int32_t>{i, i + 1, i + 2});
    }
    return root;
}

void TreeBaseline(benchmark::State& state) {
    // The binary form serves as the reference size for the tree benchmarks, whichever form they
    // run with.
    const std::vector<uint8_t> encoded = ChannelTree().ToArray(DataNode::SaveType::Binary);
    std::vector<uint8_t> out(encoded.size());
    for (auto _ : state) {
        std::memcpy(out.data(), encoded.data(), encoded.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(encoded.size()));
}
BENCHMARK(TreeBaseline);

void TreeWrite(benchmark::State& state) {
    const DataNode tree = ChannelTree();
    // The benchmark argument is cast straight to SaveType, so the 0, 1 and 2 registered below must
    // stay valid enumerators; renumbering the enum changes what each "form" row measures.
    const auto type = static_cast<DataNode::SaveType>(state.range(0));
    const size_t size = tree.ToArray(type).size();
    BufferRef buffer = BufferRef::Create();
    AllocationCounter allocs(state);
    for (auto _ : state) {
        // Text is built as a string and bypasses the buffer; the other two forms share Write and
        // differ only in the compression flag.
        if (type == DataNode::SaveType::Text) {
            benchmark::DoNotOptimize(tree.ToString());
        } else {
            BinaryWriter& w = buffer->BeginWriting(false);
            tree.Write(w, type == DataNode::SaveType::Compressed);
            benchmark::DoNotOptimize(buffer->EndWriting());
        }
    }
    // A plain counter, reported as it stands and not divided by iterations: the encoded size of
    // one tree in this form.
    state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(TreeWrite)->ArgName("form")->Arg(0)->Arg(1)->Arg(2);

void TreeRead(benchmark::State& state) {
    const auto type = static_cast<DataNode::SaveType>(state.range(0));
    // Building and encoding the tree happens before the counter starts, so only decoding is
    // charged.
    const std::vector<uint8_t> encoded = ChannelTree().ToArray(type);
    AllocationCounter allocs(state);
    for (auto _ : state) {
        auto tree = DataNode::Read(encoded);
        // Text values are typed on first use: include that.
        if (type == DataNode::SaveType::Text) benchmark::DoNotOptimize(tree->GetHierarchy<int32_t>("player31/chScore"));
        benchmark::DoNotOptimize(tree);
    }
}
BENCHMARK(TreeRead)->ArgName("form")->Arg(0)->Arg(1)->Arg(2);

}  // namespace
}  // namespace VlmNET

BENCHMARK_MAIN();
