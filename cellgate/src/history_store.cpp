/*
 * Queues reads and writes for one thread that owns the connection. Callers append a job under
 * guard_ and wake that thread; serve() takes jobs in the order they came, joins neighbouring
 * writes into one group, and reports each outcome through the job's done callback. The waiting
 * calls turn that callback into a promise, so a failure is thrown again in the caller; the later
 * calls leave it empty.
 */
#include "history_store.hpp"

#include <algorithm>
#include <future>

#include "cellgate/history.hpp"
#include "history_schema.hpp"

namespace cellgate::detail {

namespace {

// Whatever a piece of work throws, its caller sees it as the store's error.
std::exception_ptr as_history_error(std::exception_ptr error, const std::string& store)
{
    try {
        std::rethrow_exception(error);
    } catch (const HistoryError&) {
        return error;
    } catch (const std::exception& other) {
        return std::make_exception_ptr(HistoryError(store, other.what()));
    } catch (...) {
        return std::make_exception_ptr(HistoryError(store, "unknown error"));
    }
}

void finish(const std::function<void(std::exception_ptr)>& done, std::exception_ptr error)
{
    if (done)
        done(std::move(error));
}

}  // namespace

// Actions run in the order they were registered, then both lists are emptied, the rollback actions
// without having run.
void Transaction::committed()
{
    for (const auto& action : committed_)
        action();
    committed_.clear();
    rolled_back_.clear();
}

void Transaction::rolled_back()
{
    for (const auto& action : rolled_back_)
        action();
    committed_.clear();
    rolled_back_.clear();
}

std::shared_ptr<HistoryStore> HistoryStore::open(const StoreAddress& address)
{
    std::shared_ptr<HistoryStore> store(new HistoryStore(address.name));
    auto opened = std::make_shared<std::promise<void>>();
    std::future<void> ready = opened->get_future();
    // The thread gets a raw pointer because a shared one would keep the store alive and its
    // destructor from ever running. The address is captured by value, since the caller's may be
    // gone while serve() still runs.
    store->thread_ = std::thread([raw = store.get(), address, opened] { raw->serve(address, opened); });
    try {
        ready.get();
    } catch (...) {
        store->thread_.join();  // the thread ends at once when it could not open
        throw;
    }
    return store;
}

HistoryStore::HistoryStore(std::string name) : name_(std::move(name)) {}

HistoryStore::~HistoryStore()
{
    {
        const std::lock_guard lock(guard_);
        // Set under the lock, so the thread cannot test the flag, miss the notification and then
        // sleep for good.
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void HistoryStore::serve(const StoreAddress& address, const std::shared_ptr<std::promise<void>>& opened)
{
    std::unique_ptr<Connection> connection;
    try {
        connection = std::make_unique<Connection>(address);
        migrate(*connection);
    } catch (...) {
        const std::exception_ptr error = as_history_error(std::current_exception(), name_);
        // Closed before the promise is set, so a caller that sees open() fail finds no connection
        // left behind.
        connection.reset();
        opened->set_exception(error);
        return;
    }
    opened->set_value();

    std::unique_lock lock(guard_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty())
            break;  // stopping, and nothing left to do
        std::vector<Job> group;
        // Decided before the job is moved out of the queue. Waiting jobs W W R W run as {W, W},
        // {R}, {W}: a read is always alone in its group, and no write is moved across it.
        const bool writes = static_cast<bool>(jobs_.front().write);
        do {
            group.push_back(std::move(jobs_.front()));
            jobs_.pop_front();
        } while (writes && !jobs_.empty() && jobs_.front().write);
        // The lock is not held while work runs, so other threads can go on submitting.
        lock.unlock();
        if (writes) {
            run_writes(*connection, group);
        } else {
            Job& job = group.front();
            std::exception_ptr error;
            try {
                job.read(*connection);
            } catch (...) {
                error = as_history_error(std::current_exception(), name_);
            }
            finish(job.done, error);
        }
        group.clear();  // the work's captures go before the next wait
        lock.lock();
    }
}

void HistoryStore::run_writes(Connection& connection, std::vector<Job>& group)
{
    // A lone write goes straight to run_alone(), as a failed group attempt would only be repeated
    // there.
    if (group.size() > 1) {
        Transaction transaction(connection);
        // One synced write makes the shared commit a synced one for the whole group.
        const bool synced = std::any_of(group.begin(), group.end(), [](const Job& job) { return job.synced; });
        try {
            connection.begin_write(synced);
            for (Job& job : group)
                job.write(transaction);
            connection.commit();
            transaction.committed();
            for (Job& job : group)
                finish(job.done, nullptr);
            return;
        } catch (...) {
            connection.rollback();
            transaction.rolled_back();
        }
    }
    // After a failed group each job's work is called again with a fresh Transaction, so work must
    // bear running twice; effects outside the connection belong in on_commit.
    for (Job& job : group)
        run_alone(connection, job);
}

void HistoryStore::run_alone(Connection& connection, Job& job)
{
    Transaction transaction(connection);
    try {
        connection.begin_write(job.synced);
        job.write(transaction);
        connection.commit();
        transaction.committed();
    } catch (...) {
        connection.rollback();
        transaction.rolled_back();
        finish(job.done, as_history_error(std::current_exception(), name_));
        return;
    }
    // Outside the try block, so that nothing thrown by the callback can lead to a rollback after
    // the commit.
    finish(job.done, nullptr);
}

void HistoryStore::submit(Job job)
{
    {
        const std::lock_guard lock(guard_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

// Must not be called from inside a job's work: the store's thread would wait for a job that only
// it can run.
void HistoryStore::wait_for(Job job)
{
    // Shared with the job, so that the promise outlives its own set_value
    // however soon the waiting caller returns.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    job.done = [done](std::exception_ptr error) {
        if (error)
            done->set_exception(error);
        else
            done->set_value();
    };
    submit(std::move(job));
    finished.get();
}

void HistoryStore::write(const std::function<void(Transaction&)>& work, bool synced)
{
    wait_for(Job{.write = work, .read = {}, .done = {}, .synced = synced});
}

void HistoryStore::write_later(std::function<void(Transaction&)> work)
{
    // Returns before the work has run, so whatever the work refers to must outlive this call.
    submit(Job{.write = std::move(work), .read = {}, .done = {}});
}

void HistoryStore::read(const std::function<void(Connection&)>& work)
{
    wait_for(Job{.write = {}, .read = work, .done = {}});
}

void HistoryStore::read_later(std::function<void(Connection&)> work)
{
    submit(Job{.write = {}, .read = std::move(work), .done = {}});
}

}  // namespace cellgate::detail
