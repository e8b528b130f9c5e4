#include "CorvaneEngine/HostServices/MicDriverLiveSystem.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Files.h"
#include "CorvaneCore/RandomUUID.h"
#include "CorvaneEngine/HostServices/MicDevices.h"
#include "platform/CodeSigning.h"
#include "platform/linux/ProcessRunner.h"

namespace corvane {

namespace {

namespace fs = std::filesystem;

std::string micPlistUnescape(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      out += s[i];
      continue;
    }
    const auto end = s.find(';', i);
    if (end == std::string_view::npos) return out + std::string(s.substr(i));
    const auto name = s.substr(i + 1, end - i - 1);
    if (name == "amp") out += '&';
    else if (name == "lt") out += '<';
    else if (name == "gt") out += '>';
    else if (name == "quot") out += '"';
    else if (name == "apos") out += '\'';
    else out += std::string(s.substr(i, end - i + 1));
    i = end;
  }
  return out;
}

// The text value of one key of an XML property list's top dictionary.
std::optional<std::string> micPlistText(std::string_view xml, std::string_view wanted) {
  const auto top = xml.find("<dict>");
  if (xml.find("<plist") == std::string_view::npos || top == std::string_view::npos) return std::nullopt;
  int depth = 0;
  std::optional<std::string> key;
  std::size_t at = top;
  while (at < xml.size()) {
    const auto open = xml.find('<', at);
    if (open == std::string_view::npos) break;
    const auto close = xml.find('>', open);
    if (close == std::string_view::npos) break;
    const auto tag = xml.substr(open + 1, close - open - 1);
    at = close + 1;
    if (tag.empty() || tag.front() == '?' || tag.front() == '!') continue;
    if (tag == "dict" || tag == "array") {
      if (depth == 1) key.reset();
      ++depth;
      continue;
    }
    if (tag == "/dict" || tag == "/array") {
      if (--depth == 0) break;
      continue;
    }
    if (depth != 1) continue;
    const bool empty = tag.back() == '/';
    const std::string name(empty ? tag.substr(0, tag.size() - 1) : tag);
    std::string body;
    if (!empty) {
      const auto end = xml.find("</" + name + ">", at);
      if (end == std::string_view::npos) return std::nullopt;
      body = micPlistUnescape(xml.substr(at, end - at));
      at = end + name.size() + 3;
    }
    if (name == "key") {
      key = body;
    } else if (key) {
      if (*key == wanted) return name == "string" ? std::optional<std::string>(body) : std::nullopt;
      key.reset();
    }
  }
  return std::nullopt;
}

// The text value of one key of a binary property list's top dictionary
// ("bplist00": objects, then a table of their offsets, then a 32-byte trailer).
class MicBinaryPlist {
 public:
  explicit MicBinaryPlist(std::string_view data) : d_(data) {}

  std::optional<std::string> text(std::string_view wanted) const {
    constexpr std::size_t trailer = 32;
    if (d_.size() < 8 + trailer || !d_.starts_with("bplist0")) return std::nullopt;
    const auto t = d_.size() - trailer;
    offsetSize_ = byte(t + 6);
    refSize_ = byte(t + 7);
    const auto count = be(t + 8, 8), top = be(t + 16, 8), table = be(t + 24, 8);
    if (!count || !top || !table || offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8) return std::nullopt;
    if (*table < 8 || *table > t || *count > (t - *table) / offsetSize_) return std::nullopt;
    count_ = *count;
    table_ = *table;
    uint8_t marker = 0;
    const auto dict = body(*top, marker);
    if (!dict || (marker >> 4) != 0xD) return std::nullopt;
    const auto [at, n] = *dict;
    if (n > (table_ - at) / (2 * refSize_)) return std::nullopt;
    std::optional<std::string> found;
    for (uint64_t i = 0; i < n; ++i) {
      // Every key must be text: a dictionary with other keys is not a bundle's.
      const auto key = textOf(be(at + i * refSize_, refSize_));
      if (!key) return std::nullopt;
      if (*key == wanted && !found) {
        found = textOf(be(at + (n + i) * refSize_, refSize_));
        if (!found) return std::nullopt;
      }
    }
    return found;
  }

 private:
  std::string_view d_;
  mutable unsigned offsetSize_ = 0, refSize_ = 0;
  mutable uint64_t count_ = 0, table_ = 0;

  unsigned byte(uint64_t at) const { return static_cast<unsigned char>(d_[at]); }
  std::optional<uint64_t> be(uint64_t at, unsigned n) const {
    if (n < 1 || n > 8 || at > d_.size() || d_.size() - at < n) return std::nullopt;
    uint64_t v = 0;
    for (unsigned i = 0; i < n; ++i) v = (v << 8) | byte(at + i);
    return v;
  }
  // Where an object's contents start and its length (count of bytes, characters or entries).
  std::optional<std::pair<uint64_t, uint64_t>> body(uint64_t ref, uint8_t& marker) const {
    if (ref >= count_) return std::nullopt;
    const auto offset = be(table_ + ref * offsetSize_, offsetSize_);
    if (!offset || *offset < 8 || *offset >= table_) return std::nullopt;
    uint64_t at = *offset;
    marker = static_cast<uint8_t>(byte(at++));
    uint64_t n = marker & 0xF;
    if (n == 0xF) {
      if (at >= table_ || (byte(at) >> 4) != 0x1) return std::nullopt;
      const unsigned size = 1u << (byte(at) & 0xF);
      const auto extended = be(at + 1, size);
      if (!extended) return std::nullopt;
      n = *extended;
      at += 1 + size;
    }
    if (at > table_) return std::nullopt;
    return std::pair{at, n};
  }
  std::optional<std::string> textOf(std::optional<uint64_t> ref) const {
    uint8_t marker = 0;
    const auto found = ref ? body(*ref, marker) : std::nullopt;
    if (!found) return std::nullopt;
    const auto [at, n] = *found;
    if ((marker >> 4) == 0x5) {  // ASCII
      if (n > table_ - at) return std::nullopt;
      return std::string(d_.substr(at, n));
    }
    if ((marker >> 4) != 0x6 || n > (table_ - at) / 2) return std::nullopt;  // UTF-16, big-endian
    std::string out;
    for (uint64_t i = 0; i < n; ++i) {
      uint32_t cp = static_cast<uint32_t>(*be(at + 2 * i, 2));
      if (cp >= 0xDC00 && cp <= 0xDFFF) return std::nullopt;
      if (cp >= 0xD800 && cp <= 0xDBFF) {
        const uint32_t low = ++i < n ? static_cast<uint32_t>(*be(at + 2 * i, 2)) : 0;
        if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
      }
      if (cp < 0x80) {
        out += static_cast<char>(cp);
      } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
      } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
      } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
      }
    }
    return out;
  }
};

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool micIsUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t k = 1; k < n; ++k) {
      const auto b = static_cast<unsigned char>(s[i + k]);
      if ((b & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (b & 0x3F);
    }
    if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += n;
  }
  return true;
}

}  // namespace

std::optional<std::string> MicDriverLiveSystem::version(const fs::path& bundle) {
  const auto text = Files::read(bundle / "Contents/Info.plist", 1 << 20);
  if (!text) return std::nullopt;
  // Bundles are shipped with their property list in either form.
  if (text->starts_with("bplist")) return MicBinaryPlist(*text).text("CFBundleVersion");
  return micPlistText(*text, "CFBundleVersion");
}

fs::path MicDriverLiveSystem::installedPath() const {
  return parts_.systemRoot / fs::path(std::string(MicDriverScript::destination)).relative_path();
}

std::optional<MicDriverBundle> MicDriverLiveSystem::bundledDriver() const {
  const auto path = parts_.appBundle / std::string(MicDriverScript::bundledPath);
  std::error_code ec;
  if (!fs::exists(path, ec)) return std::nullopt;
  const auto parsed = MicDriverVersion::from(version(path));
  if (!parsed) return std::nullopt;
  return MicDriverBundle{path.string(), *parsed};
}

std::optional<std::string> MicDriverLiveSystem::installedVersion() {
  std::error_code ec;
  const auto path = installedPath();
  if (!fs::exists(path, ec)) return std::nullopt;
  return version(path);
}

bool MicDriverLiveSystem::devicePresent() {
  return MicDevices::device(parts_.audio.get(), MicDevices::feedUID).has_value();
}

MicSignatureCheck MicDriverLiveSystem::checkSignature(const std::string& path) {
  if (!parts_.codeSigning) return MicSignatureCheck::refused();
  const auto team = parts_.codeSigning->ownTeam();
  const auto requirement = MicDriverSignature::requirement(team);
  if (!requirement) return MicSignatureCheck::refused();
  if (parts_.codeSigning->checkValidity(path, *requirement) != 0) return MicSignatureCheck::refused();
  return MicSignatureCheck::trusted(*team);
}

boost::asio::awaitable<MicPrivilegedOutcome> MicDriverLiveSystem::runPrivileged(
    MicPrivilegedRequest request, std::function<void(MicPrivilegedStep)> step) {
  const auto base = parts_.temporaryFolder.empty() ? fs::temp_directory_path() : parts_.temporaryFolder;
  const auto folder = base / ("wendrel-mic-" + randomUUID());
  std::error_code ec;
  fs::create_directories(base, ec);
  if (::mkdir(folder.c_str(), 0700) != 0 || ::chmod(folder.c_str(), 0700) != 0)
    co_return MicPrivilegedOutcome::failed(std::nullopt);
  const auto progress = folder / "progress";
  auto removeFolder = [&] {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  };
  if (Files::writeAtomically(progress, "")) {
    removeFolder();
    co_return MicPrivilegedOutcome::failed(std::nullopt);
  }
  if (!parts_.processes) {
    removeFolder();
    co_return MicPrivilegedOutcome::failed(std::nullopt);
  }
  platform::ProcessRequest run;
  run.executable = std::string(MicDriverScript::osascript);
  run.arguments = MicDriverScript::osascriptArguments(request, progress.string(), static_cast<uint32_t>(::getuid()));
  run.readErrors = true;
  auto process = parts_.processes->start(run);
  if (!process) {
    removeFolder();
    co_return MicPrivilegedOutcome::failed(std::nullopt);
  }

  // The watch: 300 s for the prompt, then 120 s from the first step.
  auto deadline = HostClock::now() + HostClock::fromSeconds(MicDriverScript::adminPatience);
  std::vector<MicPrivilegedStep> seen;
  bool terminated = false;
  const auto pause = HostClock::fromSeconds(pollSeconds);
  while (process->running()) {
    const auto text = Files::read(progress, 1 << 16).value_or("");
    for (auto s : MicDriverScript::steps(text)) {
      if (std::find(seen.begin(), seen.end(), s) != seen.end()) continue;
      if (seen.empty()) deadline = HostClock::now() + HostClock::fromSeconds(MicDriverScript::workPatience);
      seen.push_back(s);
      if (step) step(s);
    }
    if (HostClock::now() > deadline) {
      process->terminate();
      terminated = true;
      break;
    }
    co_await after(pause);
  }
  const auto result = process->finish();
  removeFolder();
  if (terminated) co_return MicPrivilegedOutcome::timedOut();
  const int32_t status = result.end == platform::ProcessResult::End::exited ? result.status : -1;
  // An error text that is not UTF-8 carries no number that can be trusted.
  const std::string message = micIsUtf8(result.errors) ? result.errors : std::string();
  co_return MicDriverScript::outcome(status, message);
}

boost::asio::awaitable<bool> MicDriverLiveSystem::awaitDevice() {
  const auto deadline = HostClock::now() + HostClock::fromSeconds(deviceWait);
  const auto pause = HostClock::fromSeconds(pollSeconds);
  while (HostClock::now() < deadline) {
    if (devicePresent()) co_return true;
    co_await after(pause);
  }
  co_return devicePresent();
}

}  // namespace corvane
