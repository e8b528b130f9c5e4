#include "AccountCommands.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <iostream>

#include "ExitCodes.h"
#include "TethraKit/Cloud/AccountNameForm.h"
#include "TethraKit/Cloud/AppAccount.h"
#include "TethraKit/Cloud/VornCloud.h"
#include "TethraKit/Log/ViewerLog.h"

namespace tethra::cli {

namespace {

// Runs one cloud call to its end on a context of its own.
template <class T>
T await(boost::asio::awaitable<T> call) {
  boost::asio::io_context ctx;
  std::optional<T> result;
  boost::asio::co_spawn(ctx, std::move(call), [&](std::exception_ptr error, T value) {
    if (error) std::rethrow_exception(error);
    result = std::move(value);
  });
  ctx.run();
  return std::move(*result);
}

std::optional<AppAccount> storedAccount() {
  auto account = AppAccount::stored();
  if (!account)
    std::cerr << "tethra: this device is not signed in to a Wendrel account · sign in from the device app first\n";
  return account;
}

int show() {
  auto account = AppAccount::stored();
  if (!account) {
    std::cout << "account: none on this device\n";
    return exitOk;
  }
  std::cout << "account: signed in\ncloud: " << account->cloud << "\n";
  return exitOk;
}

int saveName(const std::vector<std::string>& args) {
  if (args.size() != 4) return exitUsage;
  if (!AccountNameForm::canContinue(args[2], args[3])) {
    std::cerr << "tethra: give both names, each at most " << AccountNameForm::maxLength << " characters\n";
    return exitFailed;
  }
  auto account = storedAccount();
  if (!account) return exitFailed;
  const auto given = AccountNameForm::cleaned(args[2]);
  const auto family = AccountNameForm::cleaned(args[3]);
  ViewerLog::log("conta · nome enviado à nuvem");
  auto failure = await(VornCloudName().save(given, family, *account));
  ViewerLog::flush();
  if (failure) {
    std::cerr << "tethra: the name was not saved · " << failure->description() << "\n";
    return exitFailed;
  }
  std::cout << "name saved: " << given << " " << family << "\n";
  return exitOk;
}

int deleteAccount(const std::vector<std::string>& args) {
  if (args.size() > 3 || (args.size() == 3 && args[2] != "--yes")) return exitUsage;
  auto account = storedAccount();
  if (!account) return exitFailed;
  if (args.size() != 3) {
    std::cout << "This deletes your Wendrel account at " << account->cloud << " and cannot be undone.\n";
    std::cout.flush();
    std::cerr << "tethra: nothing was deleted · run again with --yes to delete the account\n";
    return exitFailed;
  }
  // This device has no Sign in with Apple to hand a fresh code and identity token over.
  ViewerLog::log("conta · apagamento pedido à nuvem");
  auto failure = await(VornCloudAccountDeletion().deleteAccount(*account, std::nullopt, std::nullopt));
  using K = AccountDeletionFailure::Kind;
  if (failure) {
    ViewerLog::flush();
    switch (failure->kind) {
      case K::reauthorizationRequired:
        std::cerr << "tethra: the account was not deleted · Wendrel wants a fresh Sign in with Apple first; "
                     "delete it from the device app\n";
        break;
      case K::malformed: std::cerr << "tethra: the cloud service did not confirm the deletion\n"; break;
      case K::refused:
      case K::unreachable: std::cerr << "tethra: the account was not deleted · " << failure->text << "\n"; break;
    }
    return exitFailed;
  }
  // The account is gone: its token is of no use any more, so the device forgets it.
  const bool forgotten = KeychainAppAccountStore::remove();
  ViewerLog::log(std::string("conta · apagada na nuvem") + (forgotten ? "" : " · o chaveiro não a esqueceu"));
  ViewerLog::flush();
  std::cout << "account deleted\n";
  if (!forgotten) {
    std::cerr << "tethra: the account was deleted, but this device could not forget it\n";
    return exitFailed;
  }
  return exitOk;
}

}  // namespace

const char* accountUsage() {
  return "  tethra account [name <given> <family> | delete [--yes]]\n";
}

std::optional<int> runAccountCommand(const std::vector<std::string>& args) {
  if (args.empty() || args[0] != "account") return std::nullopt;
  if (args.size() == 1) return show();
  if (args[1] == "name") return saveName(args);
  if (args[1] == "delete") return deleteAccount(args);
  return exitUsage;
}

}  // namespace tethra::cli
