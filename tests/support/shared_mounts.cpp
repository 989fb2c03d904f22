#include "tests/support/shared_mounts.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace test_support {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// How long a server may take to come up, on a loaded machine, and how long
// it is given to go by itself and then on SIGTERM.
constexpr int kStartLimitMs = 30000;
constexpr int kStopPatienceMs = 3000;
// A server lives as long as its test; the runner's limit must not end it.
constexpr int kServerLifeMs = 24 * 3600 * 1000;

// Every FUSE client is started with auto_unmount: its mount goes when it
// ends, however it ends (a client killed with its test included).
constexpr char kAutoUnmount[] = "auto_unmount";

constexpr char kSftpServer[] = "/usr/lib/openssh/sftp-server";
// The Samba share, its user and his password, all of the test's own.
constexpr char kShare[] = "board";
constexpr char kSambaUser[] = "root";
constexpr char kSambaPassword[] = "rig-secret";
// The loopback of the Samba server's own network, and its SMB port there in
// the form /proc/PID/net/tcp lists a listening socket (127.0.0.1:445).
constexpr char kServerAddress[] = "127.0.0.1";
constexpr char kListeningOn445[] = "0100007F:01BD";
constexpr char kListenState[] = "0A";

// The program's full path, from PATH and the system's own directories
// (smbd is in /usr/sbin), or "" when it is not installed.
std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string directories = path != nullptr ? path : "";
  directories += ":/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
  std::stringstream list(directories);
  for (std::string directory; std::getline(list, directory, ':');) {
    if (directory.empty()) continue;
    const std::string candidate = directory + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteWhole(const std::string& path, const std::string& text, fs::perms mode) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  fs::permissions(path, mode);
}

// Whether a file system is mounted on `point` (which has no blank or other
// byte that mountinfo escapes: it is in a sandbox).
bool IsMountPoint(const std::string& point) {
  std::ifstream mounts("/proc/self/mountinfo");
  for (std::string line; std::getline(mounts, line);) {
    std::istringstream fields(line);
    std::string id, parent, device, root, mountPoint;
    fields >> id >> parent >> device >> root >> mountPoint;
    if (mountPoint == point) return true;
  }
  return false;
}

// Whether the process listens on 127.0.0.1:445 in its network.
bool ListensForSmb(pid_t pid) {
  std::ifstream table("/proc/" + std::to_string(pid) + "/net/tcp");
  std::string line;
  std::getline(table, line);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    if (local == kListeningOn445 && state == kListenState) return true;
  }
  return false;
}

std::string Quoted(const std::string& word) { return "'" + word + "'"; }

// Waits, a few milliseconds at a time, until `ready` holds; false after the
// start limit or once the server has ended.
template <typename Ready>
bool AwaitServer(const StartedRun& server, Ready ready) {
  const Clock::time_point limit = Clock::now() + std::chrono::milliseconds(kStartLimitMs);
  while (!ready()) {
    if (Clock::now() > limit || EndsWithin(server, 0)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace

const char* MountKindName(MountKind kind) {
  switch (kind) {
    case MountKind::kBindfs:
      return "Bindfs";
    case MountKind::kBindfsWithLocks:
      return "BindfsWithLocks";
    case MountKind::kSshfs:
      return "Sshfs";
    case MountKind::kSmbnetfs:
      return "Smbnetfs";
  }
  return "?";
}

std::string SharedMounts::WhyNoFuse() {
  if (access("/dev/fuse", R_OK | W_OK) != 0) return "there is no /dev/fuse to open";
  if (FindProgram("fusermount3").empty()) return "fusermount3 (fuse3) is not installed";
  return "";
}

SharedMounts::SharedMounts(MountKind kind, const std::string& shared, const std::string& scratch)
    : kind_(kind), shared_(shared), scratch_(scratch) {
  std::error_code error;
  fs::create_directories(scratch_, error);
  for (int i = 0; i < 2; ++i) {
    points_[i] = scratch_ + "/mount" + std::to_string(i + 1);
    paths_[i] = points_[i];
    fs::create_directories(points_[i], error);
  }
  if (error) {
    Fail("cannot make the mount points in " + scratch_ + ": " + error.message());
    return;
  }
  switch (kind_) {
    case MountKind::kBindfs:
      mounted_ = MountBindfs(false);
      break;
    case MountKind::kBindfsWithLocks:
      mounted_ = MountBindfs(true);
      break;
    case MountKind::kSshfs:
      mounted_ = MountSshfs();
      break;
    case MountKind::kSmbnetfs:
      mounted_ = MountSmbnetfs();
      break;
  }
}

SharedMounts::~SharedMounts() {
  // The mounts first, detached at once whatever still works in them (a run
  // killed at its time limit may still wait in one, on a server that is
  // stuck), so that each client may end by itself; then the clients, and the
  // file servers last. A client that is stuck goes on SIGKILL, and with it its
  // mount's connection, which ends every request still waiting on it.
  for (int i = 0; i < mountedPoints_; ++i) Unmount(points_[i]);
  for (Server& client : clients_) Stop(client);
  for (Server& server : fileServers_) {
    kill(-server.run.pid, SIGTERM);
    Stop(server);
  }
  for (const std::string& point : points_) {
    if (IsMountPoint(point)) ADD_FAILURE() << "still mounted after the test: " << point;
  }
}

bool SharedMounts::MountBindfs(bool carryLocks) {
  const std::string bindfs = FindProgram("bindfs");
  if (bindfs.empty()) return Fail("bindfs is not installed (./check installs it)");
  for (const std::string& point : points_) {
    std::vector<std::string> command = {bindfs, "-f", "-o", kAutoUnmount};
    if (carryLocks) command.insert(command.end(), {"--multithreaded", "--enable-lock-forwarding"});
    command.insert(command.end(), {shared_, point});
    if (!Start(clients_, "bindfs" + std::to_string(clients_.size() + 1), command) ||
        !AwaitMount(point)) {
      return false;
    }
  }
  return true;
}

bool SharedMounts::MountSshfs() {
  const std::string sshfs = FindProgram("sshfs");
  if (sshfs.empty()) return Fail("sshfs is not installed (./check installs it)");
  if (access(kSftpServer, X_OK) != 0) {
    return Fail(std::string(kSftpServer) +
                " is missing (openssh-sftp-server; ./check installs it)");
  }
  // sshfs starts its "ssh" with ssh's arguments and speaks SFTP over its
  // standard input and output: this one ignores them and is the SFTP server.
  const std::string pipe = scratch_ + "/sftp-over-a-pipe";
  WriteWhole(pipe, std::string("#!/bin/sh\nexec ") + kSftpServer + "\n",
             fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  for (const std::string& point : points_) {
    // dir_cache=no: the client's own cache of names and attributes would hide
    // what the other mount did for up to 20 seconds.
    const std::vector<std::string> command = {sshfs,        "-f",           "-o",
                                              kAutoUnmount, "-o",           "ssh_command=" + pipe,
                                              "-o",         "dir_cache=no", "localhost:" + shared_,
                                              point};
    if (!Start(clients_, "sshfs" + std::to_string(clients_.size() + 1), command) ||
        !AwaitMount(point)) {
      return false;
    }
  }
  return true;
}

bool SharedMounts::MountSmbnetfs() {
  const std::string smbd = FindProgram("smbd");
  const std::string smbpasswd = FindProgram("smbpasswd");
  const std::string smbnetfs = FindProgram("smbnetfs");
  const std::string unshare = FindProgram("unshare");
  const std::string nsenter = FindProgram("nsenter");
  const std::string ip = FindProgram("ip");
  if (smbd.empty() || smbpasswd.empty()) {
    return Fail("smbd or smbpasswd is not installed (samba; ./check installs it)");
  }
  if (smbnetfs.empty()) return Fail("smbnetfs is not installed (./check installs it)");
  if (unshare.empty() || nsenter.empty() || ip.empty()) {
    return Fail("unshare, nsenter or ip is missing (util-linux, iproute2)");
  }

  // The server: its configuration, state and password database all in the
  // scratch directory, one share, one user.
  const std::string samba = scratch_ + "/samba";
  for (const char* directory : {"private", "lock", "state", "cache", "pid", "ncalrpc"}) {
    fs::create_directories(samba + "/" + directory);
  }
  const std::string configuration = samba + "/smb.conf";
  std::string text = "[global]\n";
  for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
           {"netbios name", "QLTRIG"},
           {"workgroup", "QLTRIG"},
           {"server role", "standalone server"},
           {"security", "user"},
           {"map to guest", "never"},
           {"passdb backend", "tdbsam:" + samba + "/private/passdb.tdb"},
           {"private dir", samba + "/private"},
           {"lock directory", samba + "/lock"},
           {"state directory", samba + "/state"},
           {"cache directory", samba + "/cache"},
           {"pid directory", samba + "/pid"},
           {"ncalrpc dir", samba + "/ncalrpc"},
           // The log the rig shows when something goes wrong: the server's
           // own, where its standard error goes too.
           {"log file", scratch_ + "/smbd.log"},
           {"max log size", "0"},
           {"log level", "1"},
           {"interfaces", kServerAddress},
           {"bind interfaces only", "yes"},
           {"smb ports", "445"},
           {"disable netbios", "yes"},
           {"load printers", "no"},
           {"printing", "bsd"},
           {"printcap name", "/dev/null"},
           {"disable spoolss", "yes"},
           {"server min protocol", "SMB2"},
       }) {
    text += "  " + key + " = " + value + "\n";
  }
  text += std::string("[") + kShare + "]\n  path = " + shared_ +
          "\n  read only = no\n  valid users = " + kSambaUser + "\n";
  WriteWhole(configuration, text, fs::perms::owner_read | fs::perms::owner_write);
  PlainRun password;
  password.program = smbpasswd;
  password.arguments = {"-c", configuration, "-s", "-a", kSambaUser};
  password.standardInput = std::string(kSambaPassword) + "\n" + kSambaPassword + "\n";
  password.timeoutMs = kStartLimitMs;
  const PlainResult added = RunWithoutTerminal(password);
  if (added.exitCode != 0) {
    return Fail("smbpasswd could not add the share's user: " + added.standardOutput +
                added.standardError);
  }
  // smbd in a network of its own, whose loopback it has to itself.
  const std::string serve = Quoted(ip) + " link set lo up && exec " + Quoted(smbd) +
                            " -F --no-process-group -s " + Quoted(configuration);
  if (!Start(fileServers_, "smbd", {unshare, "--net", "/bin/sh", "-c", serve})) return false;
  const pid_t serverPid = fileServers_.back().run.pid;
  if (!AwaitServer(fileServers_.back().run, [&] { return ListensForSmb(serverPid); })) {
    return Fail("smbd did not come to listen on 127.0.0.1:445 of its network");
  }

  // Two clients in the server's network, each with its own home, whose
  // ~/.smb holds its configuration; each shows the share at
  // MOUNT/127.0.0.1/board.
  for (int i = 0; i < 2; ++i) {
    const std::string home = scratch_ + "/client" + std::to_string(i + 1);
    fs::create_directories(home + "/.smb");
    WriteWhole(home + "/.smb/smb.conf",
               "[global]\n  workgroup = QLTRIG\n  client min protocol = SMB2\n",
               fs::perms::owner_read | fs::perms::owner_write);
    WriteWhole(home + "/.smb/smbnetfs.conf",
               std::string("auth \"") + kServerAddress + "\" \"" + kSambaUser + "\" \"" +
                   kSambaPassword +
                   "\"\n"
                   "use_libsecret \"false\"\n"
                   "smb_query_browsers \"false\"\n",
               fs::perms::owner_read | fs::perms::owner_write);
    const std::vector<std::string> command = {
        nsenter,     "--net=/proc/" + std::to_string(serverPid) + "/ns/net",
        smbnetfs,    points_[i],
        "-f",        "-o",
        kAutoUnmount};
    if (!Start(clients_, "smbnetfs" + std::to_string(i + 1), command, {{"HOME", home}}) ||
        !AwaitMount(points_[i])) {
      return false;
    }
    paths_[i] = points_[i] + "/" + kServerAddress + "/" + kShare;
    const std::string share = paths_[i];
    // Looked at by a run of its own, with a time limit: the test process
    // itself never waits on a mount.
    PlainRun look;
    look.program = FindProgram("test");
    look.arguments = {"-d", share};
    look.timeoutMs = kStopPatienceMs;
    if (!AwaitServer(clients_.back().run, [&] { return RunWithoutTerminal(look).exitCode == 0; })) {
      return Fail("smbnetfs did not show the share at " + share);
    }
  }
  return true;
}

bool SharedMounts::Start(std::vector<Server>& servers, const std::string& name,
                         const std::vector<std::string>& command, const Environment& environment) {
  Server server;
  server.name = name;
  server.log = scratch_ + "/" + name + ".log";
  PlainRun run;
  run.program = command.front();
  run.arguments.assign(command.begin() + 1, command.end());
  run.workingDirectory = scratch_;
  run.environment = environment;
  run.standardOutputFile = server.log;
  run.standardErrorFile = server.log;
  run.endsWithTest = true;
  run.timeoutMs = kServerLifeMs;
  server.run = StartWithoutTerminal(run);
  if (server.run.pid <= 0) return Fail("cannot start " + name);
  servers.push_back(server);
  return true;
}

bool SharedMounts::AwaitMount(const std::string& point) {
  if (!AwaitServer(clients_.back().run, [&] { return IsMountPoint(point); })) {
    return Fail(clients_.back().name + " did not mount " + point);
  }
  ++mountedPoints_;
  return true;
}

bool SharedMounts::Fail(const std::string& why) {
  why_ = std::string(MountKindName(kind_)) + ": " + why + Logs();
  return false;
}

std::string SharedMounts::Logs() const {
  std::string logs;
  for (const std::vector<Server>* servers : {&fileServers_, &clients_}) {
    for (const Server& server : *servers) {
      logs += "\n--- " + server.name + " (" + server.log + "):\n" + ReadWhole(server.log);
    }
  }
  return logs;
}

void SharedMounts::Unmount(const std::string& point) {
  PlainRun unmount;
  unmount.program = FindProgram("fusermount3");
  unmount.arguments = {"-u", "-z", point};
  unmount.timeoutMs = kStopPatienceMs;
  const PlainResult lazy = RunWithoutTerminal(unmount);
  if (lazy.exitCode != 0 && IsMountPoint(point)) {
    ADD_FAILURE() << "cannot detach the mount " << point << ": " << lazy.standardError;
  }
}

// A server ends by itself once its mount is gone, or on SIGTERM; one that has
// not ended after a short while, and anything it started and left behind in
// its process group (of which the runner made it the leader: it is not waited
// for until then, so no other process can have taken the group's number), is
// killed.
void SharedMounts::Stop(Server& server) {
  if (server.run.pid <= 0) return;
  if (!EndsWithin(server.run, kStopPatienceMs)) {
    kill(-server.run.pid, SIGTERM);
    if (!EndsWithin(server.run, kStopPatienceMs)) {
      ADD_FAILURE() << server.name << " did not end on SIGTERM; killed";
    }
  }
  kill(-server.run.pid, SIGKILL);
  server.run.deadline = Clock::now();
  FinishRun(server.run);
}

}  // namespace test_support
