#pragma once
// What the files components reach: the folder reader, the file operations,
// the shelf and the apps' open and save panels. Each is replaceable on its own.
#include <memory>

namespace corvane {

class AgentShelving;
class FileOperations;
class FilePanelDriving;
class FolderReader;

struct FileSeams {
  // Reads devices' folder pages, item details and thumbnails; none: one over the owner's folder policy.
  std::shared_ptr<FolderReader> folderReader;
  // A device's file changes and uploads; none: the operations over the folder
  // reader's policy, trashing through the Finder.
  std::shared_ptr<const FileOperations> fileOperations;
  // The shelf of files shared with devices; none: shelf requests are refused.
  std::shared_ptr<AgentShelving> shelf;
  // Reads and works apps' open and save panels; none: the accessibility driver
  // over the platform, pressing keys through the engine's `keyStroke`.
  std::shared_ptr<FilePanelDriving> filePanelDriver;
};

}  // namespace corvane
