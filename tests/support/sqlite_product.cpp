// A product that keeps its agents' messages in an embedded database (one
// store.db per agent, WAL journal), for the stress program's tests: the
// listener and hook-check each claim by a query, then an update.
//   correct (the default)  the update marks a message only while it is
//                          untaken, and the claimant prints it only when its
//                          update changed the row
//   racy                   (SQLITE_PRODUCT_CLAIM=racy) the update marks every
//                          message the query found, whoever took it meanwhile:
//                          a read transaction, then a write transaction,
//                          nothing between
// It keeps the product's command line: poll AGENT listen --setup
// --pulse-interval MS, send AGENT SENDER, hook-check (QUARN_SESSION_ID set),
// stop AGENT.
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int busy_wait_ms = 20'000;  // longer than any hold of a claimant inside a transaction
const std::string session_prefix = "s-";

fs::path agent_folder(const std::string& agent) {
    const char* home = std::getenv("DORV_HOME");
    if (home == nullptr) throw std::runtime_error("DORV_HOME is not set");
    return fs::path(home) / "quarnhold" / agent;
}

struct Closer {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Database = std::unique_ptr<sqlite3, Closer>;
using Statement = std::unique_ptr<sqlite3_stmt, Closer>;

void check(sqlite3* db, int rc, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE) {
        throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
    }
}

void execute(sqlite3* db, const char* sql) { check(db, sqlite3_exec(db, sql, nullptr, nullptr, nullptr), sql); }

Database open_store(const fs::path& folder) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open((folder / "store.db").c_str(), &raw);
    Database db(raw);
    check(raw, rc, "open");
    sqlite3_busy_timeout(raw, busy_wait_ms);
    execute(raw, "PRAGMA journal_mode=WAL");
    execute(raw, "CREATE TABLE IF NOT EXISTS messages(id INTEGER PRIMARY KEY, body TEXT NOT NULL, taken_by TEXT)");
    return db;
}

Statement prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* raw = nullptr;
    check(db, sqlite3_prepare_v2(db, sql, -1, &raw, nullptr), sql);
    return Statement(raw);
}

bool racy() {
    const char* claim = std::getenv("SQLITE_PRODUCT_CLAIM");
    return claim != nullptr && std::string(claim) == "racy";
}

// The bodies this claimant took: the untaken messages the query finds, each
// then marked by an update of its own.
std::vector<std::string> claim(sqlite3* db, const std::string& claimant) {
    struct Found {
        sqlite3_int64 id;
        std::string body;
    };
    std::vector<Found> found;
    const auto query = prepare(db, "SELECT id, body FROM messages WHERE taken_by IS NULL ORDER BY id");
    int rc = SQLITE_OK;
    while ((rc = sqlite3_step(query.get())) == SQLITE_ROW) {
        found.push_back(
            {sqlite3_column_int64(query.get(), 0), reinterpret_cast<const char*>(sqlite3_column_text(query.get(), 1))});
    }
    check(db, rc, "query");
    const auto update = prepare(db, racy() ? "UPDATE messages SET taken_by = ?1 WHERE id = ?2"
                                           : "UPDATE messages SET taken_by = ?1 WHERE id = ?2 AND taken_by IS NULL");
    std::vector<std::string> taken;
    for (const auto& message : found) {
        sqlite3_reset(update.get());
        sqlite3_bind_text(update.get(), 1, claimant.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(update.get(), 2, message.id);
        check(db, sqlite3_step(update.get()), "update");
        if (sqlite3_changes(db) == 1) taken.push_back(message.body);
    }
    return taken;
}

void write_atomically(const fs::path& path, const std::string& text) {
    const fs::path partial = path.string() + ".partial";
    std::ofstream(partial, std::ios::binary) << text;
    fs::rename(partial, path);
}

int listen(const std::string& agent, std::chrono::milliseconds pulse) {
    const fs::path folder = agent_folder(agent);
    fs::create_directories(folder);
    fs::remove(folder / "stop");
    const Database db = open_store(folder);
    write_atomically(folder / "info.json", R"({"session_id":")" + session_prefix + agent + R"("})");
    for (;;) {
        const bool stopping = fs::exists(folder / "stop");  // what came before the stop is still delivered
        for (const auto& body : claim(db.get(), "listener")) std::cout << body << "\n" << std::flush;
        if (stopping) return 0;
        std::this_thread::sleep_for(pulse);
    }
}

int send(const std::string& agent) {
    std::string body;
    std::getline(std::cin, body);
    const Database db = open_store(agent_folder(agent));
    const auto insert = prepare(db.get(), "INSERT INTO messages(body) VALUES (?1)");
    sqlite3_bind_text(insert.get(), 1, body.c_str(), -1, SQLITE_TRANSIENT);
    check(db.get(), sqlite3_step(insert.get()), "insert");
    return 0;
}

// Always exits 0: what goes wrong is told on standard error.
int hook_check() {
    const std::string input{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    const char* session = std::getenv("QUARN_SESSION_ID");
    if (session == nullptr || !std::string(session).starts_with(session_prefix)) return 0;
    try {
        const fs::path folder = agent_folder(std::string(session).substr(session_prefix.size()));
        if (!fs::exists(folder / "store.db")) return 0;
        const Database db = open_store(folder);
        for (const auto& body : claim(db.get(), "hook")) std::cout << body << "\n";
    } catch (const std::exception& error) {
        std::cerr << "hook-check: " << error.what() << "\n";
    }
    return 0;
}

int stop(const std::string& agent) {
    write_atomically(agent_folder(agent) / "stop", "stop");
    return 0;
}

int run(const std::vector<std::string>& args) {
    if (args.size() == 6 && args[0] == "poll" && args[2] == "listen" && args[3] == "--setup" &&
        args[4] == "--pulse-interval") {
        return listen(args[1], std::chrono::milliseconds(std::stoul(args[5])));
    }
    if (args.size() == 3 && args[0] == "send") return send(args[1]);
    if (args.size() == 1 && args[0] == "hook-check") return hook_check();
    if (args.size() == 2 && args[0] == "stop") return stop(args[1]);
    std::cerr << "usage: sqlite_product poll AGENT listen --setup --pulse-interval MS | send AGENT SENDER |"
                 " hook-check | stop AGENT\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run({argv + 1, argv + argc});
    } catch (const std::exception& error) {
        std::cerr << "sqlite_product: " << error.what() << "\n";
        return 1;
    }
}
