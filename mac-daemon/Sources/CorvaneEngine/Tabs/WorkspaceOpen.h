#pragma once
// The workspace's open calls as awaitables: the caller resumes on its own
// executor with the running app or the error the completion gave.
#include <boost/asio/async_result.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Workspace.h"

namespace corvane {

struct WorkspaceOpened {
  std::optional<platform::RunningApplication> app;
  std::optional<platform::PlatformError> error;
};

// Opens the files with the app (no files: launches or reopens the app).
inline boost::asio::awaitable<WorkspaceOpened> workspaceOpen(platform::Workspace& workspace,
                                                             std::vector<std::string> files, std::string appPath,
                                                             platform::OpenConfiguration config) {
  namespace asio = boost::asio;
  return asio::async_initiate<decltype(asio::use_awaitable), void(WorkspaceOpened)>(
      [&workspace, files = std::move(files), appPath = std::move(appPath), config](auto handler) {
        auto h = std::make_shared<decltype(handler)>(std::move(handler));
        auto done = [h](platform::Result<platform::RunningApplication> r) {
          WorkspaceOpened out;
          if (r.ok())
            out.app = r.value();
          else
            out.error = r.error();
          auto ex = asio::get_associated_executor(*h);
          asio::post(ex, [h, out = std::move(out)]() mutable { std::move(*h)(std::move(out)); });
        };
        if (files.empty())
          workspace.openApplication(appPath, config, std::move(done));
        else
          workspace.open(files, appPath, config, std::move(done));
      },
      asio::use_awaitable);
}

}  // namespace corvane
