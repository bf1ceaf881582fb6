// SPDX-License-Identifier: Apache-2.0
#include "store.hpp"

#include <algorithm>
#include <future>
#include <set>

#include "frame/thread_name.hpp"
#include "servicebook/entry.hpp"
#include "rows.hpp"
#include "schema.hpp"

namespace servicebook::detail {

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

std::shared_ptr<HistoryStore> HistoryStore::open(const StoreAddress& address, std::function<bool()> stop)
{
    std::shared_ptr<HistoryStore> store(new HistoryStore(address.name, answer_deadline(address), std::move(stop)));
    store->spelling_ = store_identity(address);
    auto opened = std::make_shared<std::promise<void>>();
    std::future<void> ready = opened->get_future();
    store->thread_ = std::thread([raw = store.get(), address, opened] {
        frame::name_this_thread("pw-store");
        raw->serve(address, opened);
    });
    try {
        ready.get();
    } catch (...) {
        store->thread_.join();  // the thread ends at once when it could not open
        throw;
    }
    return store;
}

HistoryStore::HistoryStore(std::string name, std::chrono::milliseconds deadline, std::function<bool()> stop)
    : name_(std::move(name)), deadline_(deadline), stop_(std::move(stop))
{
}

HistoryStore::~HistoryStore()
{
    {
        std::unique_lock lock(guard_);
        stopping_ = true;
        wake_.notify_all();
        // What is queued gets the time of one call; a server that does not
        // answer then has its socket cut, and what is left is dropped.
        if (!wake_.wait_for(lock, deadline_, [this] { return ended_; }))
            cut_->cut();
    }
    if (thread_.joinable())
        thread_.join();
}

Connection& HistoryStore::usable(const StoreAddress& address, std::unique_ptr<Connection>& connection, bool awaited)
{
    if (!connection->lost())
        return *connection;
    // Made anew only for a call that waits for it, within its deadline: work
    // in the background (an update's page count, which its outcome carries
    // anyway) does not hold the thread up connecting to a server that may
    // not answer.
    {
        const std::lock_guard lock(guard_);
        if (stopping_ || !awaited)
            throw HistoryError(name_, "the connection to the store was lost");
    }
    // The lost one stays until a new one is made: the next call that waits
    // tries again, and its run locks are known. Its socket is let go first.
    connection->let_go();
    auto fresh = std::make_unique<Connection>(address, cut_);
    // The server dropped the lost session's run locks: the runs still going
    // take theirs again, so that no reader takes them for gone.
    for (const std::int64_t row : connection->runs_held())
        fresh->hold_run(row);
    connection = std::move(fresh);
    return *connection;
}

void HistoryStore::serve(const StoreAddress& address, const std::shared_ptr<std::promise<void>>& opened)
{
    std::unique_ptr<Connection> connection;
    try {
        connection = std::make_unique<Connection>(address, cut_);
        migrate(*connection);
        identity_ = read_store_id(*connection);
    } catch (...) {
        const std::exception_ptr error = as_history_error(std::current_exception(), name_);
        connection.reset();
        const std::lock_guard lock(guard_);
        ended_ = true;
        opened->set_exception(error);
        return;
    }
    opened->set_value();

    std::unique_lock lock(guard_);
    auto next_beat = std::chrono::steady_clock::now() + HEARTBEAT;
    for (;;) {
        const auto ready = [this] { return stopping_ || !jobs_.empty(); };
        // While this connection holds runs on PostgreSQL, whose sessions the
        // server may drop, they show that they live every HEARTBEAT.
        const bool beating = address.dialect == Dialect::Postgresql && !connection->runs_held().empty();
        if (beating)
            wake_.wait_until(lock, next_beat, ready);
        else
            wake_.wait(lock, ready);
        if (beating && !stopping_ && std::chrono::steady_clock::now() >= next_beat) {
            lock.unlock();
            beat(address, connection);
            next_beat = std::chrono::steady_clock::now() + HEARTBEAT;
            lock.lock();
            continue;
        }
        if (!beating)
            next_beat = std::chrono::steady_clock::now() + HEARTBEAT;
        if (jobs_.empty()) {
            if (stopping_)
                break;  // and nothing left to do
            continue;
        }
        const bool writes = static_cast<bool>(jobs_.front().write);
        std::vector<Job> group = take_group();
        lock.unlock();
        if (!group.empty()) {
            std::exception_ptr unusable;
            Connection* usable_connection = nullptr;
            try {
                const bool awaited =
                    std::any_of(group.begin(), group.end(), [](const Job& job) { return job.given_up != nullptr; });
                usable_connection = &usable(address, connection, awaited);
            } catch (...) {
                unusable = as_history_error(std::current_exception(), name_);
            }
            if (unusable) {
                for (Job& job : group)
                    finish(job.done, unusable);
            } else if (writes) {
                run_writes(address, connection, group);
            } else {
                Job& job = group.front();
                std::exception_ptr error;
                try {
                    job.read(*usable_connection);
                } catch (...) {
                    error = as_history_error(std::current_exception(), name_);
                }
                finish(job.done, error);
            }
        }
        group.clear();  // the work's captures go before the next wait
        // A statement read only in part holds no old state of the store
        // into the next piece of work.
        connection->finish_statements();
        lock.lock();
    }
    ended_ = true;
    wake_.notify_all();
    lock.unlock();
    connection.reset();
}

std::vector<HistoryStore::Job> HistoryStore::take_group()
{
    // Every queued write goes into the group, past the reads of callers that
    // wait for them: a caller waiting on its read has no write behind it, so
    // only writes of other threads, as free to have come first, move ahead.
    // A read that no caller waits for may be a step of its own caller's
    // between two of its writes: the group stops there.
    std::vector<Job> group;
    const bool writes = static_cast<bool>(jobs_.front().write);
    auto next = jobs_.begin();
    do {
        if (next->write || !writes) {
            Job job = std::move(*next);
            next = jobs_.erase(next);
            if (job.abandoned())
                finish(job.done, std::make_exception_ptr(HistoryError(name_, "given up")));
            else
                group.push_back(std::move(job));
        } else {
            ++next;
        }
    } while (writes && next != jobs_.end() && (next->write || next->given_up));
    return group;
}

void HistoryStore::beat(const StoreAddress& address, std::unique_ptr<Connection>& connection)
{
    // A session the server dropped shows only when it is used: it is made
    // anew at once, and takes its runs' locks again (usable).
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            Connection& usable_connection = usable(address, connection, true);
            usable_connection.begin_write(false);
            write_heartbeat(usable_connection, usable_connection.runs_held());
            usable_connection.commit();
            return;
        } catch (...) {
            connection->rollback();
            if (!connection->lost())
                return;  // tried again at the next beat
        }
    }
}

void HistoryStore::run_writes(const StoreAddress& address, std::unique_ptr<Connection>& connection,
                              std::vector<Job>& group)
{
    if (group.size() > 1) {
        Transaction transaction(*connection);
        const bool synced = std::any_of(group.begin(), group.end(), [](const Job& job) { return job.synced; });
        try {
            connection->begin_write(synced);
            for (Job& job : group)
                job.write(transaction);
            connection->commit();
            transaction.committed();
            for (Job& job : group)
                finish(job.done, nullptr);
            return;
        } catch (...) {
            connection->rollback();
            transaction.rolled_back();
        }
    }
    for (Job& job : group) {
        std::exception_ptr error = run_alone(*connection, job);
        if (error && job.again_if_lost && connection->lost()) {
            try {
                error = run_alone(usable(address, connection, true), job);
            } catch (...) {
                error = as_history_error(std::current_exception(), name_);
            }
        }
        finish(job.done, error);
    }
}

std::exception_ptr HistoryStore::run_alone(Connection& connection, Job& job)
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
        return as_history_error(std::current_exception(), name_);
    }
    return nullptr;
}

void HistoryStore::submit(Job job)
{
    {
        const std::lock_guard lock(guard_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

std::unique_ptr<HistoryStore::Ahead> HistoryStore::begin(Job job)
{
    // Shared with the job, so that the promise outlives its own set_value
    // however soon the waiting caller returns.
    auto done = std::make_shared<std::promise<void>>();
    auto ahead = std::make_unique<Ahead>();
    ahead->finished = done->get_future();
    job.done = [done](std::exception_ptr error) {
        if (error)
            done->set_exception(error);
        else
            done->set_value();
    };
    ahead->given_up = std::make_shared<std::atomic<bool>>(false);
    job.given_up = ahead->given_up;
    ahead->stopped_before = stop_ && stop_();
    submit(std::move(job));
    return ahead;
}

void HistoryStore::wait(Ahead& ahead)
{
    const bool stopped_before = ahead.stopped_before;
    std::future<void>& finished = ahead.finished;
    const auto due = std::chrono::steady_clock::now() + deadline_;
    std::string why;
    while (finished.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
        if (!stopped_before && stop_ && stop_()) {
            why = "stopped while waiting for the store to answer";
            break;
        }
        if (std::chrono::steady_clock::now() >= due) {
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(deadline_).count();
            why = "the store did not answer within " + std::to_string(seconds) + " s";
            break;
        }
    }
    if (why.empty()) {
        try {
            finished.get();
            return;
        } catch (const HistoryError&) {
            // Another call that waits with the same stop request may have
            // cut the connection under this one before it looked again: the
            // stop ended it all the same.
            if (!stopped_before && stop_ && stop_())
                throw HistoryError(name_, "stopped while waiting for the store to answer");
            throw;
        }
    }
    // The job may hold its caller's references: it is either dropped unrun
    // or, once its connection is cut, comes back at once; then this returns.
    ahead.given_up->store(true);
    cut_->cut();
    try {
        finished.get();
        return;  // it went through as it was given up
    } catch (const HistoryError&) {
    }
    throw HistoryError(name_, why);
}

void HistoryStore::wait_for(Job job)
{
    const std::unique_ptr<Ahead> ahead = begin(std::move(job));
    wait(*ahead);
}

void HistoryStore::write(const std::function<void(Transaction&)>& work, bool synced, bool again_if_lost)
{
    Job job;
    job.write = work;
    job.synced = synced;
    job.again_if_lost = again_if_lost;
    wait_for(std::move(job));
}

void HistoryStore::write_later(std::function<void(Transaction&)> work)
{
    Job job;
    job.write = std::move(work);
    submit(std::move(job));
}

void HistoryStore::read(const std::function<void(Connection&)>& work)
{
    Job job;
    job.read = work;
    wait_for(std::move(job));
}

std::unique_ptr<HistoryStore::Ahead> HistoryStore::read_ahead(std::function<void(Connection&)> work)
{
    Job job;
    job.read = std::move(work);
    return begin(std::move(job));
}

void HistoryStore::read_later(std::function<void(Connection&)> work)
{
    Job job;
    job.read = std::move(work);
    submit(std::move(job));
}

}  // namespace servicebook::detail
