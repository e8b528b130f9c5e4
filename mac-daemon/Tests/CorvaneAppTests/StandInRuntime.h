#pragma once
// The package's stand-in assistant runtime installed into an instance folder
// the way the host's installer does it, for tests that use what it leaves.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <filesystem>
#include <memory>

#include "CorvaneEngine/Rodazi/ProcessRunning.h"
#include "CorvaneEngine/Rodazi/RodaziInstaller.h"

namespace stand_in_runtime {

// True once the full install ended installed; a failure is reported with the installer's text.
inline bool install(const std::filesystem::path& instance) {
  auto agent = corvane::RodaziInstaller::bundledAgent(VORN_PACKAGE);
  if (!agent) return false;
  auto installer = corvane::RodaziInstaller::make(corvane::RodaziInstance(instance), *agent, "1",
                                                  std::make_shared<corvane::SystemProcessRunner>());
  boost::asio::io_context ctx;
  bool ok = false;
  boost::asio::co_spawn(ctx, installer->install(), [&](std::exception_ptr, bool done) { ok = done; });
  ctx.run();
  if (!ok) ADD_FAILURE() << installer->state().text;
  return ok;
}

}  // namespace stand_in_runtime
