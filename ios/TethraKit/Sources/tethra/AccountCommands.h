#pragma once
// tethra account: the device's Wendrel account as this device keeps it, the
// owner's name saved with the cloud service, and the account's deletion.
//
//   tethra account                          where the account lives (never its token)
//   tethra account name <given> <family>    saves the owner's name
//   tethra account delete --yes             deletes the account, then forgets it here
#include <optional>
#include <string>
#include <vector>

namespace tethra::cli {

const char* accountUsage();
// The command's exit code, or nothing when `args` is not this command.
std::optional<int> runAccountCommand(const std::vector<std::string>& args);

}  // namespace tethra::cli
