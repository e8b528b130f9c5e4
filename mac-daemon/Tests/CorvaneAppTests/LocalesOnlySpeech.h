#pragma once
// A speech facility that can only list its locales: the rest makes nothing
// and reserves nothing. Tests override available() and supportedLocales().
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/SpeechTranscription.h"

namespace corvane::apptest {

struct LocalesOnlySpeech : platform::SpeechTranscription {
  std::shared_ptr<platform::SpeechTranscriber> makeTranscriber(const std::string&) override { return nullptr; }
  std::optional<platform::AudioStreamFormat> bestAvailableAudioFormat(const platform::SpeechTranscriber&) override {
    return std::nullopt;
  }
  std::shared_ptr<platform::SpeechAnalyzer> makeAnalyzer(std::shared_ptr<platform::SpeechTranscriber>) override {
    return nullptr;
  }
  std::vector<std::string> reservedLocales() override { return {}; }
  void release(const std::string&) override {}
  platform::SpeechFailure reserve(const std::string&, bool*) override { return std::nullopt; }
  platform::SpeechAssetStatus status(const platform::SpeechTranscriber&) override {
    return platform::SpeechAssetStatus::unsupported;
  }
  std::shared_ptr<platform::AssetInstallationRequest> assetInstallationRequest(const platform::SpeechTranscriber&,
                                                                             platform::SpeechFailure*) override {
    return nullptr;
  }
};

}  // namespace corvane::apptest
