/*
 * Creates and checks password records of two schemes, chosen by the record's prefix. HashPassword
 * and VerifyPassword hand their work to one process-wide pool and block until it is done, while
 * HashPasswordPbkdf2 and NeedsRehash run on the calling thread. Costs named by a stored record are
 * checked against bounds before any hashing starts. EnsureSodium has to come before the libsodium
 * calls.
 */
#include "backend/password_hash.h"

#include <openssl/evp.h>
#include <sodium.h>

#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <queue>
#include <stdexcept>
#include <thread>
#include <vector>

#include "backend/usable_cores.h"
#include "platform/protocol/crypto.h"
#include "platform/protocol/json_text.h"

namespace backend {
namespace {

constexpr const char* kPbkdf2Scheme = "pbkdf2-sha256";
constexpr std::string_view kArgon2Prefix = "$argon2id$";
constexpr std::size_t kSaltBytes = 16;
// Also the length VerifyPbkdf2 demands of a stored hash, so changing it makes existing PBKDF2
// records fail. The salt size is not checked on reading.
constexpr std::size_t kHashBytes = 32;
// Bounds for PBKDF2 records read back, so a tampered row cannot make a login spin for hours.
constexpr std::int64_t kMinIterations = 1;
constexpr std::int64_t kMaxIterations = 10'000'000;

// Worker threads, one per core, that run the hashes of the whole process.
class HashWorkers {
public:
    // Threads start in the constructor body, when the mutex, condition and queue they use already
    // exist.
    HashWorkers() {
        for (int i = 0; i < UsableCores(); ++i) threads_.emplace_back([this] { Work(); });
    }
    ~HashWorkers() {
        {
            // The flag is set under the lock so that a worker about to sleep cannot miss it.
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& thread : threads_) thread.join();
    }

    // Queues `job` and blocks until a worker has run it, so a job may capture the caller's locals
    // by reference. An exception in the job is kept in the future and rethrown here by get(). A
    // job must not call Run itself: if every worker waited that way, none would be left to do the
    // work.
    template <class Result>
    Result Run(std::function<Result()> job) {
        // std::function needs a copyable target and packaged_task can only be moved, hence the
        // shared pointer.
        auto task = std::make_shared<std::packaged_task<Result()>>(std::move(job));
        std::future<Result> result = task->get_future();
        {
            std::lock_guard lock(mutex_);
            jobs_.push([task] { (*task)(); });
        }
        wake_.notify_one();
        return result.get();
    }

private:
    void Work() {
        while (true) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
                // Reached with an empty queue only when stopping, so jobs already queued are still
                // finished before the thread ends.
                if (jobs_.empty()) return;
                job = std::move(jobs_.front());
                jobs_.pop();
            }
            // Runs outside the lock; otherwise only one hash could run at a time.
            job();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::queue<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

HashWorkers& Workers() {
    // The pool starts at first use, and initialization of a local static is thread-safe.
    static HashWorkers workers;
    return workers;
}

std::optional<Velmora::Bytes> Pbkdf2(std::string_view secret, const Velmora::Bytes& salt, int iterations) {
    Velmora::Bytes out(kHashBytes);
    if (PKCS5_PBKDF2_HMAC(secret.data(), static_cast<int>(secret.size()), salt.data(),
                          static_cast<int>(salt.size()), iterations, EVP_sha256(),
                          static_cast<int>(out.size()), out.data()) != 1) {
        return std::nullopt;
    }
    return out;
}

// Empty parts are kept: "a$$b" gives "a", "" and "b". The parts are views into `text` and must not
// outlive it.
std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    while (true) {
        std::size_t at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

bool VerifyPbkdf2(std::string_view secret, std::string_view record) {
    auto parts = Split(record, '$');
    if (parts.size() != 4 || parts[0] != kPbkdf2Scheme) return false;
    auto iterations = Velmora::ParseInt64(parts[1]);
    auto salt = Velmora::Base64Decode(parts[2]);
    auto expected = Velmora::Base64Decode(parts[3]);
    // The upper bound also makes the cast to int below lossless.
    if (!iterations || *iterations < kMinIterations || *iterations > kMaxIterations || !salt ||
        !expected || expected.value->size() != kHashBytes) {
        return false;
    }
    auto hash = Pbkdf2(secret, *salt.value, static_cast<int>(*iterations));
    return hash && Velmora::ConstantTimeEquals(Velmora::AsText(*hash), Velmora::AsText(*expected.value));
}

// The memory (KiB) and passes an Argon2id record asks for, when it is well formed and within
// the bounds.
bool Argon2CostAllowed(std::string_view record) {
    auto parts = Split(record, '$');  // "", "argon2id", "v=19", "m=…,t=…,p=…", salt, hash
    // The leading "$" yields an empty first part, so a full record has six parts, not five.
    if (parts.size() != 6) return false;
    // Starting from zero makes a record without "m=" or "t=" fail the final range check.
    std::uint64_t memory = 0;
    std::uint64_t passes = 0;
    for (std::string_view item : Split(parts[3], ',')) {
        // Drops the two-character key, so "m=19456" leaves "19456". The min keeps substr from
        // throwing on an item shorter than that.
        auto value = Velmora::ParseInt64(item.substr(std::min<std::size_t>(2, item.size())));
        if (!value || *value < 1) return false;
        if (item.starts_with("m=")) memory = static_cast<std::uint64_t>(*value);
        if (item.starts_with("t=")) passes = static_cast<std::uint64_t>(*value);
        if (item.starts_with("p=") && *value > 16) return false;
    }
    return memory >= kMinArgon2MemoryKiB && memory <= kMaxArgon2MemoryKiB && passes >= 1 &&
           passes <= kMaxArgon2Passes;
}

void EnsureSodium() {
    // Initialization is tried once per process; if it failed, each later call throws as well.
    static const bool ready = sodium_init() >= 0;
    if (!ready) throw std::runtime_error("libsodium did not start");
}

}  // namespace

std::string HashPassword(std::string_view secret, const PasswordHashSettings& settings) {
    if (settings.argon2MemoryKiB < kMinArgon2MemoryKiB || settings.argon2MemoryKiB > kMaxArgon2MemoryKiB ||
        settings.argon2Passes < 1 || settings.argon2Passes > kMaxArgon2Passes) {
        throw std::invalid_argument("Argon2id settings out of range");
    }
    EnsureSodium();
    std::string secretCopy(secret);
    return Workers().Run<std::string>([&] {
        char out[crypto_pwhash_STRBYTES];
        // The library picks the salt and writes the full encoded record into `out`. It takes
        // memory in bytes: 19456 KiB becomes 19,922,944.
        if (crypto_pwhash_str_alg(out, secretCopy.data(), secretCopy.size(), settings.argon2Passes,
                                  static_cast<std::size_t>(settings.argon2MemoryKiB * 1024),
                                  crypto_pwhash_ALG_ARGON2ID13) != 0) {
            throw std::runtime_error("password hashing failed (out of memory?)");
        }
        return std::string(out);
    });
}

bool VerifyPassword(std::string_view secret, std::string_view record) {
    if (record.starts_with(kArgon2Prefix)) {
        // The cost check must precede verification, because libsodium takes memory and passes from
        // the record itself.
        if (record.size() >= crypto_pwhash_STRBYTES || !Argon2CostAllowed(record)) return false;
        EnsureSodium();
        // The library needs a terminated string, which a view does not promise.
        std::string text(record);
        return Workers().Run<bool>(
            [&] { return crypto_pwhash_str_verify(text.c_str(), secret.data(), secret.size()) == 0; });
    }
    // Records of unknown form come here too and fail on the scheme name.
    return Workers().Run<bool>([&] { return VerifyPbkdf2(secret, record); });
}

bool NeedsRehash(std::string_view record, const PasswordHashSettings& settings) {
    if (!record.starts_with(kArgon2Prefix) || record.size() >= crypto_pwhash_STRBYTES) return true;
    EnsureSodium();
    std::string text(record);
    // Nonzero covers both differing costs and a record the library cannot read.
    return crypto_pwhash_str_needs_rehash(text.c_str(), settings.argon2Passes,
                                          static_cast<std::size_t>(settings.argon2MemoryKiB * 1024)) != 0;
}

std::string HashPasswordPbkdf2(std::string_view secret, int iterations) {
    // The same bounds as in VerifyPbkdf2, so no record is made here that would be refused for its
    // iteration count.
    if (iterations < kMinIterations || iterations > kMaxIterations) {
        throw std::invalid_argument("password hash iterations out of range");
    }
    Velmora::Bytes salt = Velmora::RandomBytes(kSaltBytes);
    auto hash = Pbkdf2(secret, salt, iterations);
    if (!hash) throw std::runtime_error("password hashing failed");
    return std::string(kPbkdf2Scheme) + "$" + std::to_string(iterations) + "$" + Velmora::Base64Encode(salt) +
           "$" + Velmora::Base64Encode(*hash);
}

}  // namespace backend
