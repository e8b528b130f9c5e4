#pragma once
// Running other programs: by path, with an argument vector and an environment, never through a
// shell; each in a process group of its own with every signal at its default; standard output
// and error read while it runs; its exit status or signal; a terminate request and a kill; and a
// time limit on the host clock. The stand-in Mac answers the Mac's own tools by path in process;
// every other path runs for real.
#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/HostClock.h"

namespace platform {

// A process ProcessRunner::run started, for signalling it from another thread while the run
// lasts (a time limit watched by a timer of the caller's own); once the process is reaped,
// its signals do nothing.
class RunningProcess {
 public:
  virtual ~RunningProcess() = default;
  virtual bool running() = 0;
  // SIGTERM and SIGKILL to the process group.
  virtual void terminate() = 0;
  virtual void kill() = 0;
};

struct ProcessRequest {
  std::filesystem::path executable;
  // The arguments after argument 0, which is the executable's path.
  std::vector<std::string> arguments;
  // Exactly these variables; nothing passes the host's own.
  std::optional<std::map<std::string, std::string>> environment;
  // Written to standard input, which is then closed; empty input is the null device.
  std::string input;
  // Past this the process group is asked to terminate, then killed a second later.
  std::optional<corvane::HostClock::duration> limit;
  // Past the limit the process group is killed at once, without the terminate request.
  bool killAtLimit = false;
  // The limit counts the machine's sleep (SleepCountingClock): a tool that hung across a
  // suspend is ended as the machine wakes, not a whole limit later.
  bool limitCountsSleep = false;
  // Standard error is read when true, else it goes to the null device.
  bool readErrors = false;
  // Standard error joins standard output in one pipe, so lines of both keep the order they were
  // written in (ProcessRunner::run gives them as `output`); `readErrors` is then ignored.
  bool errorsToOutput = false;
  // Output beyond this many bytes is dropped (the process still runs to its end).
  std::size_t maxOutput = 64u << 20;
  // Called on the running thread once the program has started (never for a tool answered in
  // process), before its output is read.
  std::function<void(std::shared_ptr<RunningProcess>)> onStart;
  // Descriptors of this process the child inherits, as its descriptors 3, 4, ... in this
  // order; every other descriptor above 2 is closed in the child.
  std::vector<int> passedDescriptors;
};

struct ProcessResult {
  enum class End { exited, signaled, notStarted };
  End end = End::notStarted;
  int status = 0;  // exit status, signal number, or the error number of a failed start
  bool timedOut = false;
  std::string output;
  std::string errors;

  bool succeeded() const { return end == End::exited && status == 0 && !timedOut; }
};

// A started process with pipes to its standard input and output.
class ChildProcess {
 public:
  struct Pipes {
    bool input = false;   // else the null device
    bool output = false;  // else the null device
    bool errors = false;  // else the null device
    // Standard output and error without a pipe stay this process's own instead of the null device.
    bool inheritOutput = false;
    // Standard input without a pipe stays this process's own instead of the null device.
    bool inheritInput = false;
  };
  // With `request.errorsToOutput` and an output pipe, standard error is written to that pipe
  // and `pipes.errors` is ignored.
  // Nothing when it cannot start; `error` then holds the error number.
  static std::unique_ptr<ChildProcess> start(const ProcessRequest& request, Pipes pipes, int* error = nullptr);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Writes all bytes; false when the input is closed or the process stopped reading. Never
  // raises SIGPIPE.
  bool write(std::string_view bytes);
  // Writes what the input pipe takes now, without waiting for its reader: the number of bytes
  // taken (0 while the pipe is full), nothing when the input is closed or the reader went away.
  // Never raises SIGPIPE.
  std::optional<std::size_t> writeSome(std::string_view bytes);
  // Waits up to `timeoutMs` for the input pipe to take bytes again (or its reader to go away).
  void awaitWritable(int timeoutMs);
  // Closes standard input; false when it was closed already.
  bool closeInput();
  // Blocks for output: the bytes read, empty at the end of the stream (or without a pipe).
  std::string read(std::size_t max = 65'536);
  int outputDescriptor() const { return out_; }
  int errorDescriptor() const { return err_; }

  // SIGTERM and SIGKILL to the process group, only while the process has not been reaped.
  void terminate();
  void kill();
  bool running() const { return !reaped_.load(); }
  // Blocks until the process ends and reaps it; later calls give the same result.
  ProcessResult wait();
  // The result when the process has ended (reaping it), nothing while it runs.
  std::optional<ProcessResult> poll();

 private:
  ChildProcess() = default;
  void signalGroup(int sig);
  ProcessResult record(int status);

  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  std::mutex inputLock_;
  std::mutex reapLock_;
  std::atomic<bool> reaped_{false};
  ProcessResult result_;
};

// Starts the request's program in a session of its own, detached from this
// process (it outlives it and is never waited for), with every standard stream
// on the null device. True when it was launched.
bool startDetached(const ProcessRequest& request);

// A process started without waiting for it, for callers that watch it as it
// runs: whether it still runs, a request to end, and how it ended.
class StartedProcess {
 public:
  virtual ~StartedProcess() = default;
  // Never blocks: false once the process has ended.
  virtual bool running() = 0;
  // Asks the process (its group) to end.
  virtual void terminate() = 0;
  // Its standard error read to the end (when asked for), then its end; blocks
  // until it has ended. Called once it was seen to end or was terminated.
  virtual ProcessResult finish() = 0;
};

class ProcessRunner {
 public:
  using Tool = std::function<ProcessResult(const ProcessRequest&)>;
  using StartedTool = std::function<std::unique_ptr<StartedProcess>(const ProcessRequest&)>;

  // Answers `path` in process from now on (the stand-in Mac's own tools).
  void answer(const std::filesystem::path& path, Tool tool);
  // Answers `path` in process for `start`, with a run the tool steps itself;
  // a request it answers with nothing goes to the plain tool of that path.
  void answerStarted(const std::filesystem::path& path, StartedTool tool);
  // Runs the request to its end (or its limit) and gives what it printed and how it ended.
  ProcessResult run(const ProcessRequest& request) const;
  // Starts the request (its limit is not applied: the caller watches it);
  // nothing, with `error` set to the error number, when it cannot start.
  std::unique_ptr<StartedProcess> start(const ProcessRequest& request, int* error = nullptr) const;

 private:
  mutable std::mutex lock_;
  std::map<std::filesystem::path, Tool> tools_;
  std::map<std::filesystem::path, StartedTool> startedTools_;
};

}  // namespace platform
