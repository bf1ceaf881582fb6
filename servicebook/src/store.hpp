// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "address.hpp"
#include "connection.hpp"

namespace servicebook::detail {

// A write in progress: what to do once it is committed, or once it is
// rolled back (a run lock taken for a row that never came to be).
class Transaction {
public:
    explicit Transaction(Connection& connection) : connection(connection) {}

    Connection& connection;

    void on_commit(std::function<void()> action) { committed_.push_back(std::move(action)); }
    void on_rollback(std::function<void()> action) { rolled_back_.push_back(std::move(action)); }

    void committed();
    void rolled_back();

private:
    std::vector<std::function<void()>> committed_;
    std::vector<std::function<void()>> rolled_back_;
};

// The one connection of a History and the thread it lives on. Every call
// hands its work to that thread, and waits for it at most the store's answer
// deadline (answer_deadline): past it, or once `stop` says so, the call gives
// up, the connection's socket is cut so that the thread comes back from a
// server that does not answer, and the call throws HistoryError. A lost
// connection is made anew for the next call that waits, with the run locks
// it held, so that a store that comes back within the run takes what follows. Writes that are waiting together run in one
// transaction, even with other callers' reads queued between them, so that
// the writes of sixteen ports starting at once cost one commit, not sixteen; when such a group fails, each write is tried again on
// its own, so that one bad write fails only its own caller.
//
// The work handed in must not hold the store alive: the store's thread
// cannot wait for its own end.
class HistoryStore {
public:
    // Connects and brings the schema up to date, on the store's thread.
    // Throws HistoryError.
    // `stop`, when given, is asked while a call waits: true ends the wait
    // (a stop asked for before the call began does not).
    static std::shared_ptr<HistoryStore> open(const StoreAddress& address, std::function<bool()> stop = {});
    // Runs what is still queued, then closes the connection.
    ~HistoryStore();
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    const std::string& name() const { return name_; }
    // The id the store keeps inside it, written when it was made: the same
    // store under every spelling of its location (localhost or 127.0.0.1,
    // a folder reached through a link), and how the journal knows it.
    const std::string& identity() const { return identity_; }
    // store_identity() of its address, as older tools named it in the journal.
    const std::string& spelling() const { return spelling_; }

    // `work` in a write transaction; returns once it is committed, and
    // `synced` on the disk (Connection::begin_write). Throws HistoryError,
    // and then nothing of it was written.
    // `again_if_lost`: a connection lost before or during it is made anew
    // and the work tried once more (for work that may safely run twice).
    void write(const std::function<void(Transaction&)>& work, bool synced, bool again_if_lost = false);
    // The same without waiting, and without a sync of its own; a failure is
    // dropped.
    void write_later(std::function<void(Transaction&)> work);
    // `work` outside any transaction, each statement on its own (so that
    // each sees what was committed before it); returns when it is done.
    void read(const std::function<void(Connection&)>& work);
    // The same without waiting; a failure is dropped.
    void read_later(std::function<void(Connection&)> work);

    // A read begun now and waited for later, so that the store works while
    // its caller does: wait() returns, or throws, as read() would, its
    // deadline counted from the wait. The work must own what it uses: a
    // read never waited for still runs.
    class Ahead {
    private:
        friend class HistoryStore;
        std::future<void> finished;
        std::shared_ptr<std::atomic<bool>> given_up;
        bool stopped_before = false;
    };
    std::unique_ptr<Ahead> read_ahead(std::function<void(Connection&)> work);
    void wait(Ahead& ahead);

private:
    struct Job {
        std::function<void(Transaction&)> write;  // set for a write
        std::function<void(Connection&)> read;    // set for anything else
        std::function<void(std::exception_ptr)> done;  // with nullptr once it succeeded; may be empty
        bool synced = false;
        bool again_if_lost = false;
        // Set by a caller that gave up before the job began: it is not run.
        std::shared_ptr<std::atomic<bool>> given_up;
        bool abandoned() const { return given_up && given_up->load(); }
    };

    HistoryStore(std::string name, std::chrono::milliseconds deadline, std::function<bool()> stop);
    void serve(const StoreAddress& address, const std::shared_ptr<std::promise<void>>& opened);
    // The connection, made anew when it was lost and a caller waits for
    // the work (`awaited`); throws HistoryError when it cannot be.
    Connection& usable(const StoreAddress& address, std::unique_ptr<Connection>& connection, bool awaited);
    // The jobs that run next, taken from jobs_ (guard_ held): a read alone,
    // or the writes that are queued.
    std::vector<Job> take_group();
    void submit(Job job);
    void wait_for(Job job);
    std::unique_ptr<Ahead> begin(Job job);
    void run_writes(const StoreAddress& address, std::unique_ptr<Connection>& connection, std::vector<Job>& group);
    // The heartbeat of the runs the connection holds; a failure is dropped.
    void beat(const StoreAddress& address, std::unique_ptr<Connection>& connection);
    // Returns the work's error, or nullptr once it is committed.
    std::exception_ptr run_alone(Connection& connection, Job& job);

    std::string name_;
    std::string identity_;  // set on the store's thread before open() returns
    std::string spelling_;
    std::chrono::milliseconds deadline_;
    std::function<bool()> stop_;
    std::shared_ptr<SocketCut> cut_ = std::make_shared<SocketCut>();
    std::mutex guard_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    bool stopping_ = false;
    bool ended_ = false;  // the thread has left its loop
    std::thread thread_;
};

}  // namespace servicebook::detail
