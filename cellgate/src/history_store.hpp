#pragma once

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

#include "history_address.hpp"
#include "history_connection.hpp"

namespace cellgate::detail {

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
// hands its work to that thread. Writes that are waiting together run in one
// transaction, so that the writes of sixteen ports starting at once cost one
// commit, not sixteen; when such a group fails, each write is tried again on
// its own, so that one bad write fails only its own caller.
//
// The work handed in must not hold the store alive: the store's thread
// cannot wait for its own end.
class HistoryStore {
public:
    // Connects and brings the schema up to date, on the store's thread.
    // Throws HistoryError.
    static std::shared_ptr<HistoryStore> open(const StoreAddress& address);
    // Runs what is still queued, then closes the connection.
    ~HistoryStore();
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    const std::string& name() const { return name_; }

    // `work` in a write transaction; returns once it is committed, and
    // `synced` on the disk (Connection::begin_write). Throws HistoryError,
    // and then nothing of it was written.
    void write(const std::function<void(Transaction&)>& work, bool synced);
    // The same without waiting, and without a sync of its own; a failure is
    // dropped.
    void write_later(std::function<void(Transaction&)> work);
    // `work` outside any transaction, each statement on its own (so that
    // each sees what was committed before it); returns when it is done.
    void read(const std::function<void(Connection&)>& work);
    // The same without waiting; a failure is dropped.
    void read_later(std::function<void(Connection&)> work);

private:
    struct Job {
        std::function<void(Transaction&)> write;  // set for a write
        std::function<void(Connection&)> read;    // set for anything else
        std::function<void(std::exception_ptr)> done;  // with nullptr once it succeeded; may be empty
        bool synced = false;
    };

    explicit HistoryStore(std::string name);
    void serve(const StoreAddress& address, const std::shared_ptr<std::promise<void>>& opened);
    void submit(Job job);
    void wait_for(Job job);
    void run_writes(Connection& connection, std::vector<Job>& group);
    void run_alone(Connection& connection, Job& job);

    std::string name_;
    std::mutex guard_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace cellgate::detail
