#pragma once
// A SQLite file layer for a connection that writes one new file from start to
// end (the pre-migration backup copy): consecutive page writes are gathered
// into writes of up to 64 KiB, which the file system takes several times
// faster than one write per page. Every other operation (a read, the size,
// a flush, a truncation, an unlock, the close) first writes out what is
// gathered, so the connection always sees its own writes; a failed write is
// reported by the operation that writes it out. Only the storage sources use
// this header.

namespace tz::storage {

// The name under which the layer is registered with SQLite (registered on
// first use, never as the default); pass it to sqlite3_open_v2.
const char* write_coalescing_vfs();

}  // namespace tz::storage
