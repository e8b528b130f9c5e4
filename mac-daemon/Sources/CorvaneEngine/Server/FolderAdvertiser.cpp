#include "CorvaneEngine/Server/FolderAdvertiser.h"

namespace corvane {

FolderAdvertiser::FolderAdvertiser(std::filesystem::path folder, Log log)
    : registry_(std::move(folder)), log_(std::move(log)) {}

FolderAdvertiser::~FolderAdvertiser() {
  std::lock_guard lock(mutex_);
  if (written_) registry_.withdraw(*written_);
}

std::string FolderAdvertiser::recordName(const AdvertisedService& service) {
  auto it = service.txt.find("name");
  return it != service.txt.end() && !it->second.empty() ? it->second : std::string("Mac");
}

void FolderAdvertiser::publish(std::optional<AdvertisedService> service) {
  std::optional<bool> report;
  std::optional<std::string> problem;
  {
    std::lock_guard lock(mutex_);
    const bool had = written_.has_value();
    if (!service) {
      if (written_) registry_.withdraw(*written_);
      written_.reset();
      if (had) report = false;
    } else {
      platform::RegisteredService record{recordName(*service), service->type, service->port, "127.0.0.1",
                                         service->txt};
      if (written_ && *written_ != record.name) registry_.withdraw(*written_);
      written_.reset();
      if (auto error = registry_.publish(record)) {
        problem = "Bonjour: registro em pasta falhou (" + *error + ")";
        if (had) report = false;
      } else {
        written_ = record.name;
        report = true;
      }
    }
  }
  if (problem && log_) log_(*problem);
  if (report) reportRegistration(*report);
}

}  // namespace corvane
