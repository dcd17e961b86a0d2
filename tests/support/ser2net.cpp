#include "support/ser2net.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace rxtest {

namespace {

std::string ser2net_path() {
  for (const char* p : {"/usr/sbin/ser2net", "/usr/bin/ser2net", "/usr/local/sbin/ser2net", "/usr/local/bin/ser2net"})
    if (::access(p, X_OK) == 0) return p;
  return {};
}

// A loopback port nobody listens on now (the kernel's choice for port 0).
int free_loopback_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t len = sizeof a;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

// The inode of the socket listening on 127.0.0.1:port ("" when none).
std::string listening_inode(int port) {
  std::ifstream in("/proc/net/tcp");
  char want[32];
  std::snprintf(want, sizeof want, "0100007F:%04X", unsigned(port));
  std::string line;
  std::getline(in, line);  // the heading
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string slot, local, remote, state, queues, timer, retr, uid, timeout, inode;
    f >> slot >> local >> remote >> state >> queues >> timer >> retr >> uid >> timeout >> inode;
    if (local == want && state == "0A") return inode;
  }
  return {};
}

// Whether the process holds the socket of that inode.
bool process_holds_socket(pid_t pid, const std::string& inode) {
  std::error_code ec;
  const std::string want = "socket:[" + inode + "]";
  for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::error_code ec2;
    if (std::filesystem::read_symlink(e.path(), ec2).string() == want) return true;
  }
  return false;
}

}  // namespace

bool ser2net_available() { return !ser2net_path().empty(); }

Ser2net::Ser2net(Accepter kind, const std::string& device, int baud, const std::vector<std::string>& options)
    : kind_(kind), device_(device), baud_(baud), options_(options) {
  // Another process may take the free port between the look and ser2net's
  // bind; a few tries make that harmless.
  for (int attempt = 0; attempt < 5 && port_ == 0; ++attempt) {
    const int port = free_loopback_port();
    if (port > 0 && start(port)) port_ = port;
  }
}

Ser2net::~Ser2net() { stop(); }

std::string Ser2net::endpoint() const {
  return std::string(kind_ == Accepter::raw ? "tcp:" : "rfc2217:") + "127.0.0.1:" + std::to_string(port_);
}

std::string Ser2net::config() const { return slurp_file(dir_.file("ser2net.yaml")); }

std::string Ser2net::output() const { return child_ ? child_->out() + child_->err() : std::string(); }

bool Ser2net::start(int port) {
  stop();
  const std::string accepter =
      std::string(kind_ == Accepter::raw ? "tcp" : "telnet(rfc2217),tcp") + ",127.0.0.1," + std::to_string(port);
  {
    std::ofstream f(dir_.file("ser2net.yaml"));
    f << "%YAML 1.1\n---\n"
      << "connection: &rxtest\n"
      << "  accepter: " << accepter << "\n"
      << "  enable: on\n"
      << "  connector: serialdev," << device_ << "," << baud_ << "n81,local\n"
      << "  options:\n"
      << "    kickolduser: true\n"
      << "    mdns: false\n";
    for (const auto& o : options_) f << "    " << o << "\n";
  }
  // -n: in the foreground, a child of the test; -u: no UUCP lock files
  // (a pseudo-terminal needs none, and /var/lock is not the test's).
  child_ = std::make_unique<Child>(std::vector<std::string>{ser2net_path(), "-n", "-u", "-c", dir_.file("ser2net.yaml"),
                                                            "-P", dir_.file("pid")},
                                   std::map<std::string, std::string>{});
  // Ready once this process listens on the port; gone or not listening
  // after 5 s (the port was taken, the configuration refused): try again.
  const bool up = eventually(
      [&] {
        if (!child_->running()) return true;
        const std::string inode = listening_inode(port);
        return !inode.empty() && process_holds_socket(child_->pid(), inode);
      },
      5000);
  if (up && child_->running()) return true;
  stop();
  return false;
}

void Ser2net::stop() {
  if (!child_) return;
  child_->signal(SIGTERM);
  child_->wait(3000);  // kills it (SIGKILL) when it has not gone by then
  child_.reset();
  ::unlink(dir_.file("pid").c_str());
}

}  // namespace rxtest
