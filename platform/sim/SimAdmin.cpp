#include "platform/sim/SimAdmin.h"

#include <signal.h>

#include <boost/json.hpp>

#include <fstream>

#include "CorvaneCore/Files.h"
#include "CorvaneCore/JsonRead.h"
#include "CorvaneCore/Mic/MicDriverScript.h"
#include "platform/linux/MainBundle.h"
#include "platform/linux/ProcessRunner.h"
#include "platform/sim/SimAudio.h"

namespace platform::sim {

namespace {

namespace fs = std::filesystem;

fs::path simSignatureRecord(const fs::path& bundle) { return bundle / "Contents/_CodeSignature/signature.json"; }

// The quoted value after `label` in a requirement text.
std::optional<std::string> simRequirementValue(const std::string& requirement, const std::string& label) {
  const auto at = requirement.find(label + " \"");
  if (at == std::string::npos) return std::nullopt;
  const auto from = at + label.size() + 2;
  const auto to = requirement.find('"', from);
  if (to == std::string::npos) return std::nullopt;
  return requirement.substr(from, to - from);
}

bool simIsInstallScript(const ProcessRequest& request) {
  const auto& a = request.arguments;
  const auto& lines = corvane::MicDriverScript::appleScript();
  if (a.size() != 2 * lines.size() + 7) return false;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (a[2 * i] != "-e" || a[2 * i + 1] != lines[i]) return false;
  return a[14] == corvane::MicDriverScript::shell() && a[20] == corvane::MicDriverScript::prompt;
}

}  // namespace

class SimAdminRun final : public StartedProcess {
 public:
  SimAdminRun(std::shared_ptr<SimAdmin> admin, const ProcessRequest& request)
      : admin_(std::move(admin)), args_(request.arguments), started_(corvane::HostClock::now()) {
    std::lock_guard l(admin_->mutex_);
    answer_ = admin_->answer_;
    answerAfter_ = admin_->answerAfter_;
    installTime_ = admin_->installTime_;
    failure_ = admin_->failure_;
    root_ = admin_->root_;
  }

  bool running() override {
    advance();
    return !result_;
  }
  void terminate() override {
    if (result_) return;
    ProcessResult r;
    r.end = ProcessResult::End::signaled;
    r.status = SIGTERM;
    result_ = r;
    admin_->note("admin.prompt terminated");
  }
  ProcessResult finish() override {
    advance();
    if (!result_) terminate();
    return *result_;
  }

 private:
  enum class Stage { prompt, working };

  void end(int status, std::string errors = {}) {
    ProcessResult r;
    r.end = ProcessResult::End::exited;
    r.status = status;
    r.errors = std::move(errors);
    result_ = r;
    admin_->note("admin.script exit " + std::to_string(status));
  }
  void fail(int code) { end(1, "execution error: The command exited with a non-zero status. (" + std::to_string(code) + ")\n"); }
  void note(const std::string& step) {
    std::ofstream(args_[18], std::ios::app) << step << "\n";
  }

  void advance() {
    if (result_) return;
    const auto now = corvane::HostClock::now();
    if (stage_ == Stage::prompt) {
      if (answer_ == SimAdmin::Answer::leaveOpen || now < started_ + answerAfter_) return;
      if (answer_ == SimAdmin::Answer::dismiss) {
        admin_->note("admin.prompt dismissed");
        end(1, "execution error: User canceled. (-128)\n");
        return;
      }
      admin_->note("admin.prompt approved");
      const auto mode = corvane::MicDriverModes::from(args_[15]);
      if (!mode) return fail(corvane::MicDriverScript::copyExit);
      install_ = *mode == corvane::MicDriverMode::install;
      stage_ = Stage::working;
      approvedAt_ = now;
      if (install_) note("installing");
    }
    const fs::path destination = root_ / fs::path(std::string(corvane::MicDriverScript::destination)).relative_path();
    if (!restartingAt_) {
      if (now < approvedAt_ + (install_ ? installTime_ : corvane::HostClock::duration::zero())) return;
      if (install_ && !copy(destination)) return;
      note("restarting");
      restartingAt_ = now;
    }
    // The audio server takes a moment to come back.
    if (now < *restartingAt_ + restartTime) return;
    if (failure_ == corvane::MicDriverScript::audioExit) return fail(corvane::MicDriverScript::audioExit);
    std::error_code ec;
    admin_->audio_->restartServer(fs::exists(destination / "Contents/Info.plist", ec));
    end(0);
  }

  // The copy, its verification and the swap; false once the run has ended with a failure.
  bool copy(const fs::path& destination) {
    using corvane::MicDriverScript::copyExit;
    using corvane::MicDriverScript::signatureExit;
    std::error_code ec;
    if (failure_ == copyExit) return fail(copyExit), false;
    const auto work = root_ / "private/var/tmp" / ("wendrel-mic." + std::to_string(++runs_));
    fs::create_directories(work, ec);
    fs::copy(args_[16], work / "driver", fs::copy_options::recursive, ec);
    if (ec) {
      fs::remove_all(work, ec);
      return fail(copyExit), false;
    }
    if (failure_ == signatureExit || admin_->checkValidity((work / "driver").string(), args_[17]) != 0) {
      fs::remove_all(work, ec);
      return fail(signatureExit), false;
    }
    fs::create_directories(destination.parent_path(), ec);
    const fs::path previous = destination.string() + ".previous";
    fs::remove_all(previous, ec);
    if (fs::exists(destination, ec)) fs::rename(destination, previous, ec);
    fs::rename(work / "driver", destination, ec);
    if (ec) {
      if (fs::exists(previous)) fs::rename(previous, destination, ec);
      fs::remove_all(work, ec);
      return fail(copyExit), false;
    }
    fs::remove_all(previous, ec);
    fs::remove_all(work, ec);
    admin_->note("admin.script installed " + destination.string());
    return true;
  }

  std::shared_ptr<SimAdmin> admin_;
  std::vector<std::string> args_;
  corvane::HostClock::time_point started_;
  corvane::HostClock::time_point approvedAt_;
  SimAdmin::Answer answer_ = SimAdmin::Answer::approve;
  corvane::HostClock::duration answerAfter_{}, installTime_{};
  std::optional<int> failure_;
  fs::path root_;
  Stage stage_ = Stage::prompt;
  bool install_ = false;
  std::optional<ProcessResult> result_;
  std::optional<corvane::HostClock::time_point> restartingAt_;
  static constexpr auto restartTime = std::chrono::milliseconds(500);
  static inline int runs_ = 0;
};

std::shared_ptr<SimAdmin> SimAdmin::make(std::shared_ptr<SimAudio> audio) {
  auto admin = std::shared_ptr<SimAdmin>(new SimAdmin(std::move(audio)));
  admin->root_ = corvane::Paths::home() / "Library/SimMac/root";
  // The host run from its package is signed by the team its own record names.
  if (const auto bundle = mainBundleFolder()) {
    const auto text = corvane::Files::read(simSignatureRecord(*bundle), 1 << 16);
    if (const auto record = text ? corvane::jr::parseObject(*text) : std::nullopt)
      if (const auto team = corvane::jr::text(*record, "team")) admin->ownTeam_ = std::string(*team);
  }
  return admin;
}

std::optional<std::string> SimAdmin::ownTeam() {
  std::lock_guard l(mutex_);
  return ownTeam_;
}

void SimAdmin::setOwnTeam(std::optional<std::string> team) {
  std::lock_guard l(mutex_);
  ownTeam_ = std::move(team);
}

int32_t SimAdmin::checkValidity(const std::string& path, const std::string& requirement) {
  const auto text = corvane::Files::read(simSignatureRecord(path), 1 << 16);
  const auto record = text ? corvane::jr::parseObject(*text) : std::nullopt;
  if (!record) return unsignedStatus;
  const auto identifier = corvane::jr::text(*record, "identifier");
  const auto team = corvane::jr::text(*record, "team");
  const auto wantedIdentifier = simRequirementValue(requirement, "identifier");
  const auto wantedTeam = simRequirementValue(requirement, "certificate leaf[subject.OU] =");
  if (!identifier || !team || !wantedIdentifier || !wantedTeam) return requirementStatus;
  return (*identifier == *wantedIdentifier && *team == *wantedTeam) ? 0 : requirementStatus;
}

bool SimAdmin::sign(const fs::path& bundle, const std::string& identifier, const std::string& team) {
  const boost::json::object record{{"identifier", identifier}, {"team", team}};
  return !corvane::Files::writeAtomically(simSignatureRecord(bundle), boost::json::serialize(record),
                                          corvane::Files::Access::shared);
}

void SimAdmin::setSystemRoot(fs::path root) {
  std::lock_guard l(mutex_);
  root_ = std::move(root);
}

fs::path SimAdmin::systemRoot() const {
  std::lock_guard l(mutex_);
  return root_;
}

fs::path SimAdmin::installedDriver() const {
  return systemRoot() / fs::path(std::string(corvane::MicDriverScript::destination)).relative_path();
}

void SimAdmin::setPromptAnswer(Answer answer, corvane::HostClock::duration after) {
  std::lock_guard l(mutex_);
  answer_ = answer;
  answerAfter_ = after;
}

void SimAdmin::setInstallTime(corvane::HostClock::duration d) {
  std::lock_guard l(mutex_);
  installTime_ = d;
}

void SimAdmin::failScript(std::optional<int> exitCode) {
  std::lock_guard l(mutex_);
  failure_ = exitCode;
}

std::unique_ptr<StartedProcess> SimAdmin::start(const ProcessRequest& request) {
  if (!simIsInstallScript(request)) return nullptr;
  note("admin.prompt " + request.arguments[20]);
  return std::make_unique<SimAdminRun>(shared_from_this(), request);
}

void SimAdmin::note(std::string line) {
  std::lock_guard l(mutex_);
  journal_.push_back(std::move(line));
}

std::vector<std::string> SimAdmin::journal() const {
  std::lock_guard l(mutex_);
  return journal_;
}

}  // namespace platform::sim
