#pragma once

#include <cstdint>
#include <string>

// The operating-system half of the command channel between `murmex --toggle` and the running widget: a folder only
// this account can open, and the account at the other end of a connection.
namespace murmex::platform
{

// Makes `path` a folder of this account that nobody else may open: created owner-only, or an existing one of ours
// narrowed to owner-only. False when the path is a link, not a folder, or another account's.
bool make_private_folder(const std::string &path);
// The account's number (its name on Windows), for names in folders that all accounts share.
std::string account_id();
// Whether the process at the other end of a connected local socket runs as this account.
bool peer_is_this_account(std::intptr_t socket);

} // namespace murmex::platform
