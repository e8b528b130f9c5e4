#include "ClipCommands.h"

#include <filesystem>
#include <iostream>

#include "ExitCodes.h"
#include "TethraKit/Assistant/AgentTranscript.h"
#include "TethraKit/Client/MirrorClient.h"
#include "TethraKit/Files/DevicePasteboard.h"

namespace tethra::cli {

namespace {

using namespace std::chrono_literals;

// The notice the client showed since `before`, if any.
std::optional<std::string> newNotice(const MirrorClient& c, const std::optional<ClipboardNotice>& before) {
  const auto& now = c.clipboardNotice();
  if (now && now != before) return now->text;
  return std::nullopt;
}

int paste(DriveSession& session, const std::optional<std::string>& text) {
  auto& c = *session.client;
  const auto notice = c.clipboardNotice();
  const auto agreed = c.clipboardSync();
  const auto transfer = c.clipboardTransfer();
  std::optional<std::string> sending = text;
  bool image = false;
  if (!sending) {
    auto board = c.devicePasteboard();
    if (c.clipboardWinner() == ClipboardWinner::phone) {
      auto reading = board->readForPaste();
      if (reading.kind == DevicePasteboard::Reading::Kind::text) sending = reading.text;
      if (reading.kind == DevicePasteboard::Reading::Kind::image) {
        c.pasteImage(reading.bytes, reading.uti);
        image = true;
      }
    }
  }
  const auto waiting = c.pendingClipboardRequests();
  if (!image) c.clipboardPaste(sending);
  const bool answered = session.runUntil(
      [&] {
        if (newNotice(c, notice)) return true;
        if (image) return c.clipboardTransfer() != transfer && !c.clipboardTransfer()->isMoving();
        return c.pendingClipboardRequests() <= waiting;
      },
      image ? 120s : 10s);
  if (auto shown = newNotice(c, notice)) {
    std::cerr << "tethra: " << *shown << "\n";
    return exitFailed;
  }
  if (answered && !sending && !image) {
    std::cout << "the Mac pasted its own clipboard\n";
    return exitOk;
  }
  if (!answered || (sending && c.clipboardSync() == agreed)) {
    std::cerr << "tethra: the Mac did not confirm the paste\n";
    return exitFailed;
  }
  if (image) std::cout << "pasted the image (" << c.clipboardTransfer()->size << " bytes)\n";
  else std::cout << "pasted " << sending->size() << " bytes of text\n";
  return exitOk;
}

int copy(DriveSession& session) {
  auto& c = *session.client;
  const auto count = c.macClipboardCount();
  const auto notice = c.clipboardNotice();
  c.clipboardCopy();
  session.runUntil([&] { return c.macClipboardCount() != count || newNotice(c, notice); }, 5s);
  if (auto shown = newNotice(c, notice)) {
    std::cerr << "tethra: " << *shown << "\n";
    return exitFailed;
  }
  if (c.macClipboardCount() == count) {
    std::cout << "the Mac's clipboard did not change\n";
    return exitOk;
  }
  if (const auto& text = c.macClipboard()) std::cout << *text << "\n";
  else std::cout << "the Mac copied something that is not text\n";
  return exitOk;
}

int copyToDevice(DriveSession& session) {
  auto& c = *session.client;
  c.clipboardCopyToDevice();
  session.runUntil([&] { return !c.clipboardTransfer() || !c.clipboardTransfer()->isMoving(); }, 120s);
  const auto& t = c.clipboardTransfer();
  if (t && t->phase == ClipboardTransfer::Phase::done) {
    std::cout << "copied " << t->size << " bytes to this device's pasteboard\n";
    return exitOk;
  }
  if (const auto& shown = c.clipboardNotice(); shown && shown->text == MirrorClient::nothingCopied)
    // The Mac's clipboard holds nothing new since the last copy to this device.
    std::cerr << "tethra: " << shown->text
              << " · the Mac's clipboard has nothing new; copy something there first (tethra clip copy copies its "
                 "selection), then try again\n";
  else if (shown)
    std::cerr << "tethra: " << shown->text << "\n";
  else
    std::cerr << "tethra: the copy did not finish\n";
  return exitFailed;
}

}  // namespace

const char* clipUsage() {
  return "  tethra clip paste [text]\n"
         "  tethra clip copy\n"
         "  tethra clip copy-to-device\n";
}

std::string pasteboardFile() {
  return (std::filesystem::path(AgentTranscriptStore::supportDirectory()) / "pasteboard.json").string();
}

std::optional<int> runClipCommand(const std::vector<std::string>& args,
                                  const std::function<std::optional<DriveSession>()>& open) {
  if (args.empty() || args[0] != "clip") return std::nullopt;
  const std::string verb = args.size() > 1 ? args[1] : "";
  const bool known = (verb == "paste" && args.size() <= 3) || ((verb == "copy" || verb == "copy-to-device") && args.size() == 2);
  if (!known) return exitUsage;
  auto session = open();
  if (!session) return exitFailed;
  if (verb == "paste") return paste(*session, args.size() == 3 ? std::optional<std::string>(args[2]) : std::nullopt);
  if (verb == "copy") return copy(*session);
  return copyToDevice(*session);
}

}  // namespace tethra::cli
