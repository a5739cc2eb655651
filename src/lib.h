// The running program under its shells (window, serve, call): set-up of
// the store, the App every shell serves commands from, and the work a
// long-running shell starts in the background. The command line itself is
// read in shell/cli.h; each shell calls setup_app() before it serves its
// first command.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "commands/context.h"
#include "commands/registry.h"
#include "db/read_pool.h"
#include "db/store_lock.h"
#include "db/write_feed.h"
#include "util/error.h"
#include "util/json.h"

namespace tamro {

// Opens a connection to the store with the program's options.
using StoreOpener = std::function<Result<db::Conn>(const std::string& db_path)>;

// Opens a connection with the program's flags, pragmas and SQL functions.
Result<db::Conn> open_database(const std::string& db_path);

// Everything a running program holds: the shared states and shell services.
struct App {
    // The store lock, held shared while the process has the store open
    // (db/store_lock.h); declared first, so it is let go last.
    db::StoreLock store_lock;
    DbState db;
    // What this process said on the store lock of the files it writes
    // (db::StoreLock::announce) is withdrawn once everything declared below
    // has stopped and closed, and before the writer closes: the last
    // connection to close removes the log and the index, and no word may
    // outlast the files it tells of.
    struct WithdrawnBeforeClose {
        db::StoreLock& lock;
        ~WithdrawnBeforeClose() { lock.withdraw(); }
    } withdrawn_before_close{store_lock};
    AuthState auth;
    AppServices services;
    // How this process opens the store: open_database, or only to be read
    // when it may not write the store (set-up tells).
    StoreOpener opener = open_database;
    // Connections of their own for the read-only commands, when the shell
    // runs commands side by side (serve, the window); none under `call`.
    std::unique_ptr<db::ReadPool> readers;
    // The readers of the product search and of the stock list
    // (commands/read_only.h), whose indexes follow the writer's commits
    // through the feed; none where there are no readers. Each kind has its
    // own, so that a search never waits behind a stock list, and each index
    // is kept only once per reader of its kind.
    std::shared_ptr<db::WriteFeed> feed;
    std::unique_ptr<db::ReadPool> searcher;
    std::unique_ptr<db::ReadPool> stock_reader;
    // The background build of the product search index (serve and window).
    std::jthread search_warmup;
    // The background check of the kept stock balances (serve and window);
    // declared last, so it is stopped and joined before the rest goes.
    std::jthread stock_check;
    Ctx ctx() { return Ctx{db, auth, services}; }

    // Opens `n` readers and the search readers beside the writer.
    void open_readers(size_t n);

    // Runs one command, from any thread: a read-only one
    // (commands/read_only.h) on a reader when there are readers, any other
    // on the writer, one at a time. A read-only command that tries to write
    // after all is run again on the writer. With a sink, a long reply may be
    // handed on to it while it is written (Ctx::sink).
    Reply call(std::string_view name, const Json& args, TextSink* sink = nullptr);

    // What a long-running shell starts once it is up and the page can be
    // opened: the warm-up of the stock list and of the product search, and
    // the check of the kept stock balances. Returns at once.
    void start_background();
    // Stops the balance check and closes the readers (before a restart).
    void stop_background();
};

// Readers a serving process keeps beside its writer.
inline constexpr size_t kReaderConnections = 4;
// Beside them, the readers of the product search and of the stock list
// (each keeps its own index of the whole catalogue or of every batch, some
// 100 MB on a large store). Two stock lists are answered side by side: one
// alone held the counter's searches in a queue (some 250 a second at most).
inline constexpr size_t kProductSearchReaders = 1;
inline constexpr size_t kStockListReaders = 2;

// $TAMRO_DATA_DIR, else $XDG_DATA_HOME/tamro, else ~/.local/share/tamro.
// Empty when none can be resolved.
std::string resolve_data_dir();

struct SetupOutcome {
    std::unique_ptr<App> app;        // set on success
    std::optional<AppError> error;   // set on failure
    bool schema_failed = false;      // the failure needs the fatal start-up dialog
    // The database file itself is not a readable database: only then does
    // the dialog offer renaming it.
    bool store_unreadable = false;
    // Said to the user once the shell is up (kRestoreWaiting, or a staged
    // restore refused: restore_rejection_notice, domain/core/backup.h).
    std::optional<std::string> notice;
};

// How long a start waits for another process that is creating or upgrading
// the store.
inline constexpr std::chrono::minutes kStoreLockWait{10};

// The set-up hook: log, the store lock, staged restore (only when no other
// process has the store open), connection, schema. On
// schema_failed the caller shows fatal_dialog_text() (a native dialog in the
// window, stderr otherwise) and exits with status 1.
//
// A start that has to wait for another process that has the store alone
// (applying a restore or an upgrade) calls `waiting` once it has waited
// two seconds, and again on every further try while it waits, with
// start_waiting_text(): a shell says it once, and a window may keep its
// events going meanwhile.
using StartWaiting = std::function<void(const std::string& text)>;
SetupOutcome setup_app(const std::string& data_dir, Transport transport, const StartWaiting& waiting = {});

// "Waiting for another tamro that is restoring/upgrading the store (process N)…"
std::string start_waiting_text(long holder_pid);

// Said at start when the database file cannot be written.
inline constexpr const char* kReadOnlyStoreNotice =
    "The store is read-only: tamro.db cannot be written, so Tamro can show what it holds but cannot save anything. "
    "Give the file write permission (or copy the data folder to a place you may write to) and start Tamro again";

// Said by a start that leaves a staged restore pending because a program
// that is not a running tamro of this build has the store open (an older
// tamro, a sqlite3 shell, a reporting tool).
inline constexpr const char* kRestoreWaitingForProgram =
    "A restore is waiting: another program has the store open. Close it, then start tamro again";

// An upgrade of the schema is made only by a start alone with the store: a
// program written for the older schema that goes on writing beside it
// writes rows the new one reads otherwise. A start that finds one waits
// for it up to kUpgradeWait, saying kUpgradeWaitingText once it has waited
// two seconds, then refuses with kUpgradeBlockedMessage; the store stays
// at its version.
inline constexpr std::chrono::seconds kUpgradeWait{5};
inline constexpr const char* kUpgradeWaitingText =
    "Waiting for an older tamro or another program to close the store, so that it can be upgraded…";
inline constexpr const char* kUpgradeBlockedMessage =
    "an older tamro or another program has the store open: close it, then start again";

// A start refused because a file SQLite shares between the processes that
// have the store open was removed or replaced under them
// (db::companion_gone).
inline constexpr const char* kSharedMemoryGoneMessage =
    "tamro.db-shm was removed or replaced while another tamro or another program has the store open, so this one "
    "cannot open it safely: close every tamro window and `serve` and any other program using the store, then start "
    "tamro again";
inline constexpr const char* kLogGoneMessage =
    "tamro.db-wal was removed while another tamro or another program has the store open, so this one cannot open "
    "it: close every tamro window and `serve` and any other program using the store, then start tamro again";

inline constexpr const char* kFatalDialogTitle = "Tamro — database problem";
std::string fatal_dialog_text(const AppError& e, const std::string& data_dir, bool store_unreadable = false);

struct RestoreRejection;  // domain/core/backup.h

// Applies tamro.db.restore-pending if present: true = applied, false = none.
// Io with the text kRestoreWaiting, the file left staged, when another
// program has the store open (db::store_open_elsewhere). A staged file that
// fails the restore check is moved aside and recorded (RestoreRejection,
// also given in `rejected` when asked for) and is an Io error too.
Result<bool> apply_pending_restore(const std::string& data_dir, std::optional<RestoreRejection>* rejected = nullptr);

}  // namespace tamro
