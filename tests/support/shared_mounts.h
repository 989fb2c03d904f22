// One directory seen through two mounts, as two machines see one directory of
// a file server: the test's own server of a network file system, or a bind,
// and two FUSE clients of it, for the life of the object. A test runs a
// program through one mount and another through the other, and sees what
// each makes of the other's files, links and locks.
//
// Everything runs on this machine and belongs to the test: no sshd, no
// network beyond a loopback of the Samba server's own (a network namespace,
// so that tests in parallel never meet on a port), every configuration, state
// and log file in a scratch directory. When the object goes, also when the
// test fails, both mounts are unmounted and every server is stopped; a server
// also gets SIGTERM should the test process itself be killed, and a FUSE
// server unmounts on it.
//
//   test_support::SharedMounts mounts(test_support::MountKind::kSshfs,
//                                     board.PathOf("shared"), board.PathOf("rig"));
//   ASSERT_TRUE(mounts.Mounted()) << mounts.Why();
//   run.workingDirectory = mounts.Path(1);
#pragma once

#include <string>
#include <vector>

#include "tests/support/runner.h"

namespace test_support {

enum class MountKind {
  // bindfs: a bind through FUSE, which keeps flock and fcntl locks to itself.
  kBindfs,
  // bindfs --multithreaded --enable-lock-forwarding, which carries the locks
  // to the directory beneath, as an NFS client carries them to its server.
  kBindfsWithLocks,
  // sshfs talking SFTP to OpenSSH's sftp-server over a pipe, with no
  // directory cache of its own.
  kSshfs,
  // A Samba share of an smbd of the test's own on 127.0.0.1, through two
  // smbnetfs clients, each with its own home and configuration.
  kSmbnetfs,
};

inline constexpr MountKind kMountKinds[] = {MountKind::kBindfs, MountKind::kBindfsWithLocks,
                                            MountKind::kSshfs, MountKind::kSmbnetfs};

// The kind's name as a test's name takes it ("BindfsWithLocks").
const char* MountKindName(MountKind kind);

class SharedMounts {
 public:
  // Empty where FUSE is there to mount with; otherwise what is missing. Only
  // this makes the rig's tests skip: a kind that cannot be set up for any
  // other reason fails its test.
  static std::string WhyNoFuse();

  // Mounts the directory `shared` twice by this kind, on new directories of
  // `scratch`, which also takes the servers' configuration, state and logs.
  SharedMounts(MountKind kind, const std::string& shared, const std::string& scratch);
  ~SharedMounts();
  SharedMounts(const SharedMounts&) = delete;
  SharedMounts& operator=(const SharedMounts&) = delete;

  // Whether both mounts are there; if not, Why() says what went wrong, with
  // the logs of the servers involved.
  bool Mounted() const { return mounted_; }
  const std::string& Why() const { return why_; }
  // The shared directory as mount 0 or mount 1 shows it.
  const std::string& Path(int mount) const { return paths_[mount]; }

 private:
  // A server of the rig's own (a FUSE client is a server of its mount) and
  // the log that its standard output and error go to.
  struct Server {
    std::string name;
    std::string log;
    StartedRun run;
  };

  bool MountBindfs(bool carryLocks);
  bool MountSshfs();
  bool MountSmbnetfs();
  // Starts a server as a test's run, one of `servers`; gives false, saying
  // why, if it could not be started.
  bool Start(std::vector<Server>& servers, const std::string& name,
             const std::vector<std::string>& command, const Environment& environment = {});
  // Waits until the last client started has mounted `point`.
  bool AwaitMount(const std::string& point);
  bool Fail(const std::string& why);
  std::string Logs() const;
  void Unmount(const std::string& point);
  static void Stop(Server& server);

  MountKind kind_;
  std::string shared_;
  std::string scratch_;
  std::string points_[2];
  std::string paths_[2];
  int mountedPoints_ = 0;
  std::vector<Server> clients_;
  std::vector<Server> fileServers_;
  bool mounted_ = false;
  std::string why_;
};

}  // namespace test_support
