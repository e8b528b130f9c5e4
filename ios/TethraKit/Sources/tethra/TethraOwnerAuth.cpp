#include "TethraOwnerAuth.h"

#include <utility>

#include "TethraKit/Owner/Biometry.h"

namespace tethra::cli {

namespace {

class TethraOwnerAuth final : public OwnerAuth {
 public:
  explicit TethraOwnerAuth(std::shared_ptr<OwnerAuth> terminal) : terminal_(std::move(terminal)) {}
  std::optional<Biometry> biometry() override { return std::nullopt; }
  // Either policy is the password on the terminal.
  Outcome evaluate(Policy, const std::string& reason) override { return terminal_->evaluate(Policy::anyMeans, reason); }

 private:
  std::shared_ptr<OwnerAuth> terminal_;
};

}  // namespace

std::shared_ptr<OwnerAuth> makeTethraOwnerAuth(std::shared_ptr<platform::AccountPassword> account,
                                               std::filesystem::path terminal) {
  return std::make_shared<TethraOwnerAuth>(makeTerminalOwnerAuth(std::move(account), std::move(terminal)));
}

void installTethraOwnerAuth() { OwnerAuth::install(makeTethraOwnerAuth(platform::systemAccountPassword())); }

}  // namespace tethra::cli
