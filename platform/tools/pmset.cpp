// A stand-in for the Mac's power tool, for the awake helper on Linux, where no
// lasting "disable sleep" setting exists. Installed (or linked) as
// <root>/usr/bin/pmset, it keeps its setting in <root>/var/db/pmset.json:
//   {"SleepDisabled":0|1, "fail":bool, "hang":bool}
// "fail" makes every call exit 1, "hang" makes it never end. Each call is
// appended to <root>/var/db/pmset.log, one line of arguments.
//   pmset -g                      lists the settings
//   pmset -a disablesleep 0|1     changes the setting
#include <unistd.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  const fs::path db = fs::path(argv[0]).parent_path() / "../../var/db";
  const fs::path stateFile = db / "pmset.json";
  std::vector<std::string> args(argv + 1, argv + argc);
  {
    std::ofstream journal(db / "pmset.log", std::ios::app);
    std::string line;
    for (const auto& a : args) line += (line.empty() ? "" : " ") + a;
    journal << line << "\n";
  }
  boost::json::object state{{"SleepDisabled", 0}};
  {
    std::ifstream in(stateFile);
    std::stringstream text;
    text << in.rdbuf();
    boost::system::error_code ec;
    auto parsed = boost::json::parse(text.str(), ec);
    if (!ec && parsed.is_object()) state = parsed.as_object();
  }
  auto flag = [&](const char* key) { return state.contains(key) && state.at(key).is_bool() && state.at(key).as_bool(); };
  if (flag("hang")) {
    for (;;) ::pause();
  }
  if (flag("fail")) {
    std::fprintf(stderr, "pmset: failed\n");
    return 1;
  }
  if (args == std::vector<std::string>{"-g"}) {
    auto disabled = state.contains("SleepDisabled") ? boost::json::serialize(state.at("SleepDisabled")) : "0";
    std::printf("System-wide power settings:\n SleepDisabled\t\t%s\nCurrently in use:\n sleep                1\n",
                disabled.c_str());
    return 0;
  }
  if (args.size() == 3 && args[0] == "-a" && args[1] == "disablesleep" && (args[2] == "0" || args[2] == "1")) {
    state["SleepDisabled"] = args[2] == "1" ? 1 : 0;
    fs::create_directories(db);
    auto temp = db / "pmset.json.tmp";
    std::ofstream(temp) << boost::json::serialize(state);
    fs::rename(temp, stateFile);
    return 0;
  }
  std::fprintf(stderr, "usage: pmset -g | pmset -a disablesleep 0|1\n");
  return 1;
}
