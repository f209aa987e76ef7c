#pragma once
// Replacing a file safely: the new contents go into a new file beside the
// target (created exclusively under a name nobody can predict, flushed,
// synced and closed, with the permission bits of the file it replaces) and
// that file is renamed over the target.  A failure at any step removes the
// new file and leaves the target as it was; every error raises.

#include <cstddef>
#include <functional>
#include <string>

#include "platform/Streams.h"

namespace qd {

// Replaces FileName with what Write puts into the stream it is handed (a
// buffered stream over the new file).  A symbolic link is followed, so the
// link stays and its target changes; the new file keeps the permission bits
// (and, where the process may, the owner) of the file it replaces.  Raises
// EFCreateError when the new file cannot be made, EWriteError when writing,
// syncing, closing or renaming fails; what Write raises passes on, and the
// target stays as it was in every case.
void SaveReplacing(const std::string& FileName, const std::function<void(TStream&)>& Write);

// Writes Size bytes of Data as the new contents of FileName.  A symbolic
// link is followed, so the link stays and its target changes.  Raises
// EFCreateError when the new file cannot be made and EWriteError when
// writing, syncing, closing or renaming fails.
void SaveBytesReplacing(const std::string& FileName, const void* Data, size_t Size);

// A program that saves files calls this once at start.  A write past the
// process's file-size limit (ulimit -f) then fails with "File too large",
// which the save reports and after which it removes its new file; by default
// the system's SIGXFSZ signal would end the program in the middle of the
// write instead, with no message and the new file left beside the target.
void IgnoreFileSizeSignal();

}  // namespace qd
