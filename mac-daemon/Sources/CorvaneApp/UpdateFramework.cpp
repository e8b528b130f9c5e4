#include "CorvaneApp/UpdateFramework.h"

#include "CorvaneApp/PackageInfo.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/json/parse.hpp>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <system_error>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Base64.h"
#include "CorvaneCore/Crypto.h"
#include "CorvaneCore/Files.h"
#include "CorvaneCore/Net/HttpsSession.h"
#include "platform/linux/ProcessRunner.h"

namespace corvane {

namespace fs = std::filesystem;

namespace {

std::optional<int64_t> number(const std::string& text) {
  if (text.empty() || text.size() > 18 || !std::all_of(text.begin(), text.end(), ::isdigit)) return std::nullopt;
  return std::stoll(text);
}

std::optional<UpdateItem> parseFeed(const std::string& body) {
  boost::system::error_code ec;
  auto parsed = boost::json::parse(body, ec);
  if (ec || !parsed.is_object()) return std::nullopt;
  const auto& o = parsed.as_object();
  auto text = [&](std::string_view key) -> std::optional<std::string> {
    const auto* v = o.if_contains(key);
    if (!v || !v->is_string()) return std::nullopt;
    return std::string(v->as_string());
  };
  UpdateItem item;
  auto version = text("version"), build = text("build"), url = text("url"), signature = text("signature");
  const auto* length = o.if_contains("length");
  if (!version || !build || !number(*build)) return std::nullopt;
  item.displayVersion = *version;
  item.build = *build;
  if (const auto* info = o.if_contains("informationOnly"); info && info->is_bool() && info->as_bool()) {
    item.informationOnly = true;
    return item;
  }
  if (!url || !signature || !length || !length->is_int64() || length->as_int64() <= 0) return std::nullopt;
  item.url = *url;
  item.signature = *signature;
  item.length = length->as_int64();
  return item;
}

UpdateError frameworkError(int64_t code, std::string message) { return UpdateError{true, code, std::move(message)}; }

}  // namespace

// ---- The standard interface's stand-in ---------------------------------------------------

UpdateQuestion RecordingUpdateInterface::foundQuestion(const UpdateItem& item) {
  return UpdateQuestion{"A new version of Wendrel Host is available",
                        "Version " + item.displayVersion + " (" + item.build +
                            ") is ready for this Mac. Would you like to install it now?",
                        {"Install Update", "Skip This Version", "Remind Me Later"}};
}

UpdateQuestion RecordingUpdateInterface::readyQuestion() {
  return UpdateQuestion{"The update is ready to install",
                        "Wendrel Host quits, installs the new version and opens it again.",
                        {"Install and Relaunch", "Later"}};
}

void RecordingUpdateInterface::ask(const std::string& question, const UpdateQuestion& window,
                                   std::span<const UpdateChoice> choices, UpdateReply reply) {
  shown.push_back(question);
  windowOpen = true;
  if (present) {
    const uint64_t ticket = ++*asked_;
    std::weak_ptr<uint64_t> current = asked_;
    std::vector<UpdateChoice> given(choices.begin(), choices.end());
    present(window, [this, current, ticket, given = std::move(given), reply = std::move(reply)](std::size_t button) {
      // A question withdrawn or replaced since gets no answer from its window.
      const auto newest = current.lock();
      if (!newest || *newest != ticket || !windowOpen) return;
      windowOpen = false;
      if (reply) reply(button < given.size() ? given[button] : UpdateChoice::dismiss);
    });
    return;
  }
  if (log) log("atualização · pergunta sem janela neste sistema: " + question);
  if (holdQuestions) {
    held = std::move(reply);
    return;
  }
  windowOpen = false;
  if (reply) reply(UpdateChoice::dismiss);
}

void RecordingUpdateInterface::closeInstallationWindow() {
  const bool open = windowOpen;
  windowOpen = false;
  ++*asked_;
  if (open && withdraw) withdraw();
}

void RecordingUpdateInterface::showUserInitiatedUpdateCheck(std::function<void()>) { shown.push_back("checking"); }
void RecordingUpdateInterface::showUpdateFound(const UpdateItem& item, UpdateStage, UpdateReply reply) {
  ask("update found " + item.displayVersion + " (" + item.build + ")", foundQuestion(item), foundChoices,
      std::move(reply));
}
void RecordingUpdateInterface::showUpdateNotFound(const UpdateError&, std::function<void()> acknowledge) {
  shown.push_back("not found");
  if (acknowledge) acknowledge();
}
void RecordingUpdateInterface::showUpdaterError(const UpdateError& error, std::function<void()> acknowledge) {
  shown.push_back("error " + std::to_string(error.code));
  if (acknowledge) acknowledge();
}
void RecordingUpdateInterface::showReadyToInstallAndRelaunch(UpdateReply reply) {
  ask("ready to install", readyQuestion(), readyChoices, std::move(reply));
}
void RecordingUpdateInterface::showUpdateInstalledAndRelaunched(bool, std::function<void()> acknowledge) {
  shown.push_back("installed");
  if (acknowledge) acknowledge();
}
void RecordingUpdateInterface::dismissUpdateInstallation() {
  shown.push_back("dismissed");
  closeInstallationWindow();
  held = nullptr;
}

// ---- The updater -------------------------------------------------------------------------

std::shared_ptr<SoftwareUpdater> SoftwareUpdater::make(Setup setup, UpdateUserDriver& driver,
                                                       UpdaterDelegate& delegate) {
  return std::shared_ptr<SoftwareUpdater>(new SoftwareUpdater(std::move(setup), driver, delegate));
}

void SoftwareUpdater::readInfo(Setup& setup) {
  if (!setup.package.bundle) return;
  setup.feedURL = PackageInfo::text(*setup.package.bundle, feedKey);
  setup.publicKey = PackageInfo::text(*setup.package.bundle, publicKeyKey);
}

std::optional<UpdateError> SoftwareUpdater::start() {
  if (!setup_.https || !setup_.feedURL || !setup_.feedURL->starts_with("https://"))
    return frameworkError(UpdateError::notConfigured, "the package names no update feed");
  auto key = setup_.publicKey ? Base64::decode(*setup_.publicKey) : std::nullopt;
  if (!key || key->size() != 32)
    return frameworkError(UpdateError::notConfigured, "the package names no key that signs its updates");
  started_ = true;
  if (automaticallyDownloadsUpdates()) scheduleBackgroundCheck(firstBackgroundCheck);
  return std::nullopt;
}

void SoftwareUpdater::scheduleBackgroundCheck(HostClock::duration after) {
  std::weak_ptr<SoftwareUpdater> weak = weak_from_this();
  background_ = schedule(setup_.main, after, [weak] {
    auto self = weak.lock();
    if (!self) return;
    // Switching automatic updates off ends the daily checks.
    if (!self->automaticallyDownloadsUpdates()) return;
    self->scheduleBackgroundCheck(backgroundInterval);
    if (!self->canCheckForUpdates()) return;
    self->inSession_ = true;
    self->runCycle(false);
  });
}

bool SoftwareUpdater::automaticallyDownloadsUpdates() const {
  return setup_.readAutomatic ? setup_.readAutomatic() : false;
}

void SoftwareUpdater::setAutomaticallyDownloadsUpdates(bool on) {
  if (setup_.writeAutomatic) setup_.writeAutomatic(on);
  if (!on) background_.cancel();
  else if (started_ && !background_.active()) scheduleBackgroundCheck(firstBackgroundCheck);
}

void SoftwareUpdater::checkForUpdates() {
  if (!canCheckForUpdates()) return;
  inSession_ = true;
  driver_.showUserInitiatedUpdateCheck(nullptr);
  runCycle(true);
}

void SoftwareUpdater::finish(std::optional<UpdateError> error) {
  inSession_ = false;
  delegate_.didFinishUpdateCycle(error);
}

void SoftwareUpdater::runCycle(bool interactive) {
  std::weak_ptr<SoftwareUpdater> weak = weak_from_this();
  boost::asio::co_spawn(
      setup_.main,
      [weak, interactive]() -> boost::asio::awaitable<void> {
        HttpsRequest feedRequest;
        std::shared_ptr<HttpsSession> https;
        if (auto self = weak.lock()) {
          feedRequest.url = *self->setup_.feedURL;
          feedRequest.timeout = self->setup_.requestTimeout;
          https = self->setup_.https;
        } else {
          co_return;
        }
        feedRequest.maxBodyBytes = 1 << 20;
        // Nothing of the updater is held while the request runs: its owner may go meanwhile.
        auto answer = co_await https->send(std::move(feedRequest));
        auto self = weak.lock();
        if (!self) co_return;
        auto fail = [&](UpdateError e) {
          self->driver_.showUpdaterError(e, nullptr);
          self->finish(e);
        };
        if (auto* e = std::get_if<HttpsError>(&answer)) co_return fail(UpdateError{false, e->code, e->message});
        const auto& response = std::get<HttpsResponse>(answer);
        if (response.status != 200)
          co_return fail(frameworkError(UpdateError::feedUnreadable,
                                        "the update feed answered " + std::to_string(response.status)));
        auto item = parseFeed(response.body);
        if (!item) co_return fail(frameworkError(UpdateError::feedMalformed, "the update feed cannot be read"));
        const auto current = number(self->setup_.build).value_or(0);
        if (*number(item->build) <= current) {
          UpdateError none = frameworkError(UpdateError::noUpdate, "Wendrel Host is up to date");
          self->driver_.showUpdateNotFound(none, nullptr);
          co_return self->finish(none);
        }
        const UpdateItem found = *item;
        // A background check of automatic updates asks nobody before downloading.
        if (!interactive && !found.informationOnly) co_return self->download(found, false);
        // A reply is acted on after the driver's call returns, as the driver expects of the framework.
        auto main = self->setup_.main;
        self->driver_.showUpdateFound(found, UpdateStage::notDownloaded, [weak, found, interactive, main](UpdateChoice choice) {
          boost::asio::post(main, [weak, found, interactive, choice] {
            auto self = weak.lock();
            if (!self) return;
            if (choice != UpdateChoice::install || found.informationOnly) return self->finish(std::nullopt);
            self->download(found, interactive);
          });
        });
      },
      boost::asio::detached);
}

void SoftwareUpdater::download(const UpdateItem& item, bool interactive) {
  std::weak_ptr<SoftwareUpdater> weak = weak_from_this();
  boost::asio::co_spawn(
      setup_.main,
      [weak, item, interactive]() -> boost::asio::awaitable<void> {
        HttpsRequest request;
        std::shared_ptr<HttpsSession> https;
        if (auto self = weak.lock()) {
          self->driver_.showDownloadInitiated(nullptr);
          self->driver_.showDownloadDidReceiveExpectedContentLength(static_cast<uint64_t>(item.length));
          request.timeout = self->setup_.requestTimeout;
          https = self->setup_.https;
        } else {
          co_return;
        }
        request.url = item.url;
        request.maxBodyBytes = std::min(item.length, maxArchiveBytes);
        auto answer = co_await https->send(std::move(request));
        auto self = weak.lock();
        if (!self) co_return;
        auto fail = [&](UpdateError e) {
          self->driver_.showUpdaterError(e, nullptr);
          self->finish(e);
        };
        if (auto* e = std::get_if<HttpsError>(&answer))
          co_return fail(frameworkError(UpdateError::downloadFailed, "the update could not be downloaded: " + e->message));
        const auto& response = std::get<HttpsResponse>(answer);
        if (response.status != 200)
          co_return fail(frameworkError(UpdateError::downloadFailed,
                                        "the update's download answered " + std::to_string(response.status)));
        // The body arrives whole; its progress is told in slices.
        constexpr uint64_t slice = 64 * 1024;
        for (uint64_t at = 0; at < response.body.size(); at += slice)
          self->driver_.showDownloadDidReceiveData(std::min<uint64_t>(slice, response.body.size() - at));
        if (static_cast<int64_t>(response.body.size()) != item.length)
          co_return fail(frameworkError(UpdateError::downloadFailed, "the update's download is incomplete"));
        // Nothing downloaded is unpacked before its signature is known good.
        auto key = Base64::decode(*self->setup_.publicKey);
        auto signature = Base64::decode(item.signature);
        if (!key || !signature || !Crypto::ed25519Verify(*key, Crypto::view(response.body), *signature))
          co_return fail(frameworkError(UpdateError::signatureInvalid, "the update's signature is not valid"));
        auto staged = self->unpack(response.body);
        if (auto* e = std::get_if<UpdateError>(&staged)) co_return fail(*e);
        const auto package = std::get<fs::path>(staged);
        if (!interactive) {
          // Installed when the delegate says so (it holds it while the Mac is in use).
          const bool handled = self->delegate_.willInstallUpdateOnQuit(item, [weak, item, package] {
            if (auto self = weak.lock()) self->install(item, package);
          });
          if (!handled) self->install(item, package);
          co_return;
        }
        auto main = self->setup_.main;
        self->driver_.showReadyToInstallAndRelaunch([weak, item, package, main](UpdateChoice choice) {
          boost::asio::post(main, [weak, item, package, choice] {
            auto self = weak.lock();
            if (!self) return;
            if (choice != UpdateChoice::install) {
              std::error_code ignored;
              fs::remove_all(package.parent_path(), ignored);
              return self->finish(std::nullopt);
            }
            self->install(item, package);
          });
        });
      },
      boost::asio::detached);
}

std::variant<fs::path, UpdateError> SoftwareUpdater::unpack(const std::string& archive) {
  driver_.showExtractionStarted();
  const auto bundle = setup_.package.standardPath();
  if (!bundle) return frameworkError(UpdateError::unpackFailed, "the host does not run from a package");
  const fs::path running(*bundle);
  const fs::path staging = running.parent_path() / ("." + running.filename().string() + ".update");
  std::error_code ec;
  fs::remove_all(staging, ec);
  fs::create_directories(staging, ec);
  if (ec) return frameworkError(UpdateError::unpackFailed, "the update cannot be unpacked: " + ec.message());
  const auto file = staging / "update.tar.gz";
  if (auto failed = Files::writeAtomically(file, archive))
    return frameworkError(UpdateError::unpackFailed, "the update cannot be unpacked: " + *failed);
  platform::ProcessRequest tar;
  tar.executable = "/bin/tar";
  // Members are kept inside the staging folder: no absolute names, nothing above it.
  tar.arguments = {"-xzf", file.string(), "-C", staging.string(), "--no-same-owner"};
  tar.limit = std::chrono::seconds(120);
  tar.readErrors = true;
  auto run = platform::ProcessRunner().run(tar);
  fs::remove(file, ec);
  const auto package = staging / running.filename();
  const auto program = setup_.package.executable ? package / "Contents" / "MacOS" / setup_.package.executable->filename()
                                                  : package / "Contents" / "MacOS";
  if (!run.succeeded() || !fs::exists(program, ec) || fs::is_symlink(package, ec)) {
    fs::remove_all(staging, ec);
    return frameworkError(UpdateError::unpackFailed, "the update's archive holds no " + running.filename().string());
  }
  return package;
}

void SoftwareUpdater::install(const UpdateItem& item, fs::path staged) {
  std::weak_ptr<SoftwareUpdater> weak = weak_from_this();
  auto go = [weak, staged] {
    auto self = weak.lock();
    if (!self) return;
    self->delegate_.willRelaunchApplication();
    self->driver_.showInstallingUpdate(false, nullptr);
    const fs::path running(*self->setup_.package.standardPath());
    const fs::path old = running.parent_path() / ("." + running.filename().string() + ".old");
    std::error_code ec;
    fs::remove_all(old, ec);
    fs::rename(running, old, ec);
    if (!ec) fs::rename(staged, running, ec);
    if (ec) {
      std::error_code ignored;
      if (!fs::exists(running, ignored)) fs::rename(old, running, ignored);
      auto e = frameworkError(UpdateError::installFailed, "the update could not be installed: " + ec.message());
      self->driver_.showUpdaterError(e, nullptr);
      return self->finish(e);
    }
    fs::remove_all(old, ec);
    fs::remove_all(staged.parent_path(), ec);
    // The host ends only when the new copy is on its way.
    if (!AppLocation::relaunch(self->setup_.package, running)) {
      auto e = frameworkError(UpdateError::relaunchFailed, "the updated host could not be opened");
      self->driver_.showUpdaterError(e, nullptr);
      return self->finish(e);
    }
    self->inSession_ = false;
    if (self->setup_.terminate) self->setup_.terminate();
  };
  if (delegate_.shouldPostponeRelaunch(item, go)) return;
  go();
}

}  // namespace corvane
