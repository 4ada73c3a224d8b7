#pragma once

#include <cstdint>
#include <string>

// Non-blocking exclusive lock on a named file: the operating-system half of the single-instance rule.
namespace murmex::platform
{

using NativeFile = std::intptr_t;
inline constexpr NativeFile INVALID_FILE = -1;

// Opens the file for reading and appending, creating it readable and writable by this account only; never follows
// a link and takes only a plain file of this account. INVALID_FILE on failure.
NativeFile open_lock_file(const std::string &path);
// True when the path holds a link or a file of another account: something this account's widget never made.
bool is_foreign_file(const std::string &path);
// The account this process runs as, for names in folders that all accounts share.
std::string account_name();
// Exclusive lock without waiting: the first byte on Windows, the whole file elsewhere.
bool try_lock_file(NativeFile file);
void unlock_file(NativeFile file);
// Empties the file and writes text, flushed; false on failure.
bool replace_file_content(NativeFile file, const std::string &text);
void close_file(NativeFile file);
unsigned long current_process_id();

} // namespace murmex::platform
