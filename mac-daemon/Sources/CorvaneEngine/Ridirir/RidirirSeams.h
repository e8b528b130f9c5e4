#pragma once
// What the coding sessions reach on the Mac: the worker and its installer,
// each given only to replace the real one.
#include <memory>

namespace corvane {

class RidirirInstalling;
class RidirirRunning;

struct RidirirSeams {
  // Unset: the installer over the default instance folder, the application's agent folder and
  // the system's process runner.
  std::shared_ptr<RidirirInstalling> ridirirInstaller;
  // Unset: the worker process started from the installer's launcher.
  std::shared_ptr<RidirirRunning> ridirirRunner;
};

}  // namespace corvane
