// Runs the quillmere launcher in a child process and collects what it leaves: exit status,
// stdout, stderr. Shared by the end-to-end tests that go through the launcher.
#pragma once
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace e2e {

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// How a launcher child is started: without DISPLAY and WAYLAND_DISPLAY when withDisplay is
// false; env entries are set ("NAME=value") or removed ("NAME") after that; stdoutPrefix is
// written to the stdout file before the launcher starts, as a redirection's earlier output.
struct RunOptions {
  bool withDisplay = true;
  std::vector<std::string> env;
  std::string stdoutPrefix;
};

// Starts the launcher in a child process whose stdout and stderr go to outPath and errPath.
inline pid_t startLauncher(const std::vector<std::string>& args, const RunOptions& options, const std::string& outPath,
                           const std::string& errPath) {
  pid_t pid = fork();
  if (pid == 0) {
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!options.stdoutPrefix.empty() &&
        write(out, options.stdoutPrefix.data(), options.stdoutPrefix.size()) != ssize_t(options.stdoutPrefix.size()))
      _exit(126);
    dup2(out, 1);
    dup2(err, 2);
    if (!options.withDisplay) {
      unsetenv("DISPLAY");
      unsetenv("WAYLAND_DISPLAY");
      unsetenv("SDL_VIDEODRIVER");
    }
    unsetenv("QUILLMERE_BACKEND");
    for (const std::string& e : options.env) {
      size_t eq = e.find('=');
      if (eq == std::string::npos)
        unsetenv(e.c_str());
      else
        setenv(e.substr(0, eq).c_str(), e.c_str() + eq + 1, 1);
    }
    std::vector<char*> argv;
    std::string launcher = QM_LAUNCHER;
    argv.push_back(launcher.data());
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(launcher.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

inline Outcome runLauncher(const std::vector<std::string>& args, const RunOptions& options) {
  std::string base = ::testing::TempDir() + "qm_e2e_" + std::to_string(getpid());
  std::string outPath = base + ".out", errPath = base + ".err";
  pid_t pid = startLauncher(args, options, outPath, errPath);
  Outcome o;
  int status = 0;
  waitpid(pid, &status, 0);
  o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  o.out = readFile(outPath);
  o.err = readFile(errPath);
  std::remove(outPath.c_str());
  std::remove(errPath.c_str());
  return o;
}

// Runs the launcher with args; withDisplay false removes DISPLAY and WAYLAND_DISPLAY.
inline Outcome runLauncher(const std::vector<std::string>& args, bool withDisplay = true) {
  RunOptions options;
  options.withDisplay = withDisplay;
  return runLauncher(args, options);
}

inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream s(text);
  for (std::string l; std::getline(s, l);) out.push_back(l);
  return out;
}

inline std::vector<std::string> boxLines(const std::string& err) {
  std::vector<std::string> out;
  for (const std::string& l : lines(err))
    if (l.rfind("quillmere: box ", 0) == 0) out.push_back(l);
  return out;
}

}  // namespace e2e
