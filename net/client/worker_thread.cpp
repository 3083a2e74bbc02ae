/*
 * Moves each job from one of two priority queues to a pool thread and, once its background part is
 * done, to the main-thread queue that Update drains. A job without a background part goes straight
 * to that last queue. The queues and the current pool sit in Shared, which the threads co-own;
 * OnEnable makes a pool, and OnDisable or OnApplicationQuit gives it up. Where lifeLock and a
 * queue lock are both held, lifeLock is taken first. Job parts run with no queue lock held, so
 * they may queue further jobs.
 */
#include "net/client/worker_thread.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include "net/wire/log.h"
#include "net/wire/tools.h"

namespace VlmNET {

namespace {

double SteadyMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// One pool of threads. Threads keep their pool alive, so a pool left running at quit never
// touches freed memory.
struct Pool {
    explicit Pool(int32_t n) : size(n), load(new std::atomic<int32_t>[n]) {
        for (int32_t i = 0; i < n; ++i) load[i] = 0;
    }
    // Belongs to the pool and not to Shared: threads detached by one stop still see true after a
    // later StartPool has made a new pool.
    std::atomic<bool> stop{false};
    const int32_t size;
    // Number of jobs each thread holds. A thread writes its own slot only; TakeOne and
    // remainingCallbackCount read the others.
    std::unique_ptr<std::atomic<int32_t>[]> load;
    std::vector<std::thread> threads;
};

// The queues of one WorkerThread. Its threads share ownership, so threads that were not waited
// for at quit never read freed memory.
struct WorkerThread::Shared {
    std::mutex highLock, regularLock, mainLock, lifeLock;
    std::deque<Entry> high, regular, mainThread;
    std::vector<Entry> unfinished;  // main thread only
    std::shared_ptr<Pool> pool;     // guarded by lifeLock
    // True from the stop of a pool until the next start. It is set before the threads are joined,
    // so a long background part can poll it and return early.
    std::atomic<bool> shuttingDown{false};
    // Start of the running main-thread part, and the time its job used in earlier frames. Update
    // sets both before each part.
    double callbackStart = 0, callbackPrior = 0;
};

namespace {

void ToMainThread(WorkerThread::Shared& s, WorkerThread::Entry entry) {
    std::lock_guard guard(s.mainLock);
    s.mainThread.push_back(std::move(entry));
}

// Takes one job from `queue` unless this thread holds work while another one is idle.
bool TakeOne(std::mutex& lock, std::deque<WorkerThread::Entry>& queue, std::vector<WorkerThread::Entry>& held,
             Pool& pool, int32_t index) {
    std::lock_guard guard(lock);
    if (queue.empty()) return false;
    // With loads {1, 0}, thread 0 returns false here and leaves the job to thread 1. If no other
    // thread is idle, it adds the job to those it holds.
    if (!held.empty()) {
        for (int32_t j = 0; j < pool.size; ++j)
            if (j != index && pool.load[j].load() == 0) return false;
    }
    held.push_back(std::move(queue.front()));
    queue.pop_front();
    // Set before the queue lock is released, so remainingCallbackCount, which reads the loads
    // under that lock, cannot miss a job that is changing hands.
    pool.load[index] = static_cast<int32_t>(held.size());
    return true;
}

void RunBackground(std::shared_ptr<WorkerThread::Shared> shared, std::shared_ptr<Pool> pool,
                   int32_t index) {
    WorkerThread::Shared& s = *shared;
    std::vector<WorkerThread::Entry> held;
    try {
        while (!pool->stop) {
            if (!TakeOne(s.highLock, s.high, held, *pool, index))
                TakeOne(s.regularLock, s.regular, held, *pool, index);
            // Gives each held job one call per pass, newest first, until a stop. Walking down
            // keeps the indexes still to come valid when job k is erased.
            for (size_t k = held.size(); k-- > 0 && !pool->stop;) {
                const double start = SteadyMs();
                WorkerThread::Entry& job = held[k];
                bool finished;
                if (job.worker) {
                    job.worker();
                    finished = true;
                } else {
                    finished = job.workerStage();
                    job.workerMilliseconds += SteadyMs() - start;
                }
                if (!finished) continue;
                // Moved out before the erase, because `job` refers to the slot that is removed.
                WorkerThread::Entry done = std::move(job);
                held.erase(held.begin() + static_cast<std::ptrdiff_t>(k));
                if (done.hasMainPart()) {
                    if (done.worker) done.workerMilliseconds += SteadyMs() - start;
                    ToMainThread(s, std::move(done));
                }
                // Lowered only after the job has reached the main queue, so a pending job does not
                // drop out of the count on its way.
                pool->load[index] = static_cast<int32_t>(held.size());
            }
            // Nothing signals the threads about new jobs; this pause keeps their polling cheap and
            // spaces out the calls of a staged part.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    } catch (const std::exception& e) {
        Log::Error(std::string("WorkerThread: ") + e.what());
    } catch (...) {
        Log::Error("WorkerThread: unknown exception");
    }
}

// Caller holds lifeLock.
void StartPool(const std::shared_ptr<WorkerThread::Shared>& shared, unsigned wanted) {
    WorkerThread::Shared& s = *shared;
    if (s.pool) return;
    s.shuttingDown = false;
    // hardware_concurrency may return 0 when the count is unknown; ThreadCount turns that into one
    // thread.
    const unsigned processors = wanted ? wanted : std::thread::hardware_concurrency();
    auto pool = std::make_shared<Pool>(WorkerThread::ThreadCount(processors));
    for (int32_t i = 0; i < pool->size; ++i)
        pool->threads.push_back(
            Tools::CreateThread([shared, pool, i] { RunBackground(shared, pool, i); }));
    s.pool = std::move(pool);
}

// Caller holds lifeLock. With `wait` false the threads finish on their own.
void StopPool(WorkerThread::Shared& s, bool wait) {
    if (!s.pool) return;
    s.shuttingDown = true;
    s.pool->stop = true;
    // Destroying a joinable std::thread terminates the process, so each one is joined or detached
    // before the pool is let go. Joining waits for the part being run, not for the queues to
    // empty.
    for (std::thread& t : s.pool->threads) {
        if (wait)
            t.join();
        else
            t.detach();
    }
    s.pool.reset();
}

}  // namespace

int32_t WorkerThread::ThreadCount(unsigned processors) {
    return static_cast<int32_t>(std::clamp(processors, 1u, 32u));
}

bool WorkerThread::shuttingDown() const { return shared_->shuttingDown.load(); }

void WorkerThread::Enqueue(Entry entry, bool highPriority) {
    Shared& s = *shared_;
    // Such a job needs no pool and can run in an Update even before OnEnable.
    if (!entry.worker && !entry.workerStage) {
        ToMainThread(s, std::move(entry));
        return;
    }
    std::lock_guard guard(highPriority ? s.highLock : s.regularLock);
    (highPriority ? s.high : s.regular).push_back(std::move(entry));
}

void WorkerThread::Create(VoidFunc worker, VoidFunc main, bool highPriority) {
    Entry e;
    e.worker = std::move(worker);
    e.main = std::move(main);
    Enqueue(std::move(e), highPriority);
}

void WorkerThread::Create(VoidFunc worker, EnumFunc main, bool highPriority) {
    Entry e;
    e.worker = std::move(worker);
    e.mainEnum = std::move(main);
    Enqueue(std::move(e), highPriority);
}

void WorkerThread::CreateMultiStageCompletion(VoidFunc worker, BoolFunc main, bool highPriority) {
    Entry e;
    e.worker = std::move(worker);
    e.mainStage = std::move(main);
    Enqueue(std::move(e), highPriority);
}

void WorkerThread::CreateMultiStageExecution(BoolFunc worker, VoidFunc main, bool highPriority) {
    Entry e;
    e.workerStage = std::move(worker);
    e.main = std::move(main);
    Enqueue(std::move(e), highPriority);
}

void WorkerThread::CreateMultiStage(BoolFunc worker, BoolFunc main, bool highPriority) {
    Entry e;
    e.workerStage = std::move(worker);
    e.mainStage = std::move(main);
    Enqueue(std::move(e), highPriority);
}

// Joins the threads before clearing, so none can still pass a held job to the main queue
// afterwards; held jobs vanish with the threads' own vectors. The call lasts as long as the
// background parts now running.
void WorkerThread::Abort() {
    Shared& s = *shared_;
    std::lock_guard guard(s.lifeLock);
    const bool running = s.pool != nullptr;
    StopPool(s, true);
    {
        std::lock_guard g(s.regularLock);
        s.regular.clear();
    }
    {
        std::lock_guard g(s.highLock);
        s.high.clear();
    }
    {
        std::lock_guard g(s.mainLock);
        s.mainThread.clear();
    }
    if (running) StartPool(shared_, options_.processorCount);
}

int32_t WorkerThread::remainingCallbackCount() const {
    Shared& s = *shared_;
    std::shared_ptr<Pool> pool;
    {
        std::lock_guard guard(s.lifeLock);
        pool = s.pool;
    }
    // Holding all three locks keeps jobs from moving between queues during the count; scoped_lock
    // acquires them without risk of deadlock.
    std::scoped_lock guard(s.highLock, s.regularLock, s.mainLock);
    int32_t count = static_cast<int32_t>(s.high.size() + s.regular.size() + s.mainThread.size());
    if (pool)
        for (int32_t i = 0; i < pool->size; ++i) count += pool->load[i].load();
    return count;
}

double WorkerThread::currentExecutionTime() const { return Now() - shared_->callbackStart; }

// Measures from the start of the current part, while Update's budget runs from the start of the
// frame. A part begun 3 ms into a 4 ms budget still reads false here after 2 ms, though Update
// stops after it (5 > 4).
bool WorkerThread::frameTimeExceeded() const {
    return currentExecutionTime() > options_.maxMillisecondsPerFrame;
}

double WorkerThread::totalExecutionTime() const {
    return shared_->callbackPrior + currentExecutionTime();
}

WorkerThread::WorkerThread() : WorkerThread(Options()) {}

WorkerThread::WorkerThread(Options options)
    : options_(std::move(options)), shared_(std::make_shared<Shared>()) {}

WorkerThread::~WorkerThread() { OnDisable(); }

double WorkerThread::Now() const { return options_.stopwatch ? options_.stopwatch() : SteadyMs(); }

void WorkerThread::OnEnable() {
    std::lock_guard guard(shared_->lifeLock);
    StartPool(shared_, options_.processorCount);
}

// The queues are kept, so jobs waiting there go on after the next OnEnable.
void WorkerThread::OnDisable() {
    std::lock_guard guard(shared_->lifeLock);
    StopPool(*shared_, true);
}

// Detaches the threads, so a long background part does not delay quitting. The destructor then
// finds no pool and does not wait either.
void WorkerThread::OnApplicationQuit() {
    Shared& s = *shared_;
    std::lock_guard guard(s.lifeLock);
    StopPool(s, false);
    std::lock_guard g(s.regularLock);
    s.regular.clear();
}

void WorkerThread::Update() {
    Shared& s = *shared_;
    bool due;
    {
        std::lock_guard guard(s.mainLock);
        due = !s.mainThread.empty();
    }
    if (due) {
        const double frameStart = Now();
        auto budgetSpent = [&] { return Now() - frameStart > options_.maxMillisecondsPerFrame; };
        for (;;) {
            Entry job;
            {
                // The lock covers just the pop. The part may call Create, which can take mainLock
                // again, and std::mutex is not recursive.
                std::lock_guard guard(s.mainLock);
                if (s.mainThread.empty()) break;
                job = std::move(s.mainThread.front());
                s.mainThread.pop_front();
            }
            s.callbackStart = Now();
            s.callbackPrior = job.mainMilliseconds;
            if (job.main) {
                job.main();
            } else if (job.mainEnum) {
                // Made on the job's first turn and kept in the entry, so later frames resume it.
                if (!job.enumerator) job.enumerator = job.mainEnum();
                bool ended = false;
                // Steps before it looks at the budget, so each turn makes progress.
                while (!(ended = !job.enumerator()) && !budgetSpent()) {
                }
                if (!ended) {
                    job.mainMilliseconds += Now() - s.callbackStart;
                    s.unfinished.push_back(std::move(job));
                    // Skips the budget check below: the next job still gets its turn after an
                    // enumerator that used up the frame.
                    continue;
                }
            } else if (job.mainStage && !job.mainStage()) {
                job.mainMilliseconds += Now() - s.callbackStart;
                s.unfinished.push_back(std::move(job));
            }
            // Checked after a part has run, so a frame with due jobs gets at least one call done,
            // however small the budget.
            if (budgetSpent()) break;
        }
    }
    // Put back only after the loop; a job requeued at once could be popped again in the same
    // frame. They line up behind the jobs still waiting.
    if (!s.unfinished.empty()) {
        std::lock_guard guard(s.mainLock);
        for (Entry& job : s.unfinished) s.mainThread.push_back(std::move(job));
        s.unfinished.clear();
    }
}

}  // namespace VlmNET
