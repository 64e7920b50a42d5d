#pragma once

// SQLite writes each page it adds to the write-ahead log with two system
// calls, one for the page's 24-byte frame header and one for the page. A
// batch of messages spread over many chats adds hundreds of pages per commit,
// and those calls were a large share of the writing thread's time.
//
// This file system layer over SQLite's own one gathers a transaction's
// consecutive frames in memory and writes them with one call, at the latest
// when the commit's own frame is complete: by the time SQLite tells other
// connections about a commit its frames are in the file, exactly as without
// the layer. Anything else done to the log (a read, a sync, a truncation, a
// write elsewhere, its size asked for, closing it) first writes what was
// gathered, so the file sees the same writes in the same order, only in fewer
// calls. The database file and every other file go straight to SQLite's own
// layer. The bytes on disk are the same.

namespace plimo {

// The name to open databases with (registered on first use; any thread), or
// null for SQLite's default when the process made another layer the default.
const char* logWriteBatchingVfs();

}  // namespace plimo
