/*
 * Checks the choice of the local address, the search for a free port, the desktop folders and the
 * machine name. The address choice is fed from a table, while other tests ask the real machine and
 * take the kernel as witness, through a bind or a file below /proc. The port tests occupy a port
 * with a TPortHolder and then search a range around it. Where the machine does not allow the
 * setup, such as a missing IPv6, the test is skipped rather than failed.
 */
#include "arv/common/arv_sys_info.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include <gtest/gtest.h>

#include "arv/common/system_checks.h"
#include "arv/platform/core/file_io.h"
#include "arv/testsupport/child_process.h"
#include "arv/testsupport/free_port.h"
#include "arv/testsupport/port_holder.h"
#include "arv/testsupport/scoped_env.h"
#include "arv/testsupport/temp_folder.h"

namespace arv::test {
namespace {

namespace fs = std::filesystem;

std::uint16_t FreePort() { return static_cast<std::uint16_t>(FreeTcpPort()); }

TEST(LocalAddressTest, TheFirstInterfaceThatIsUpAndNoLoopbackElseTheLastResolvedAddress) {
  const TInterfaceAddress lo{"127.0.0.1", true, true};
  const TInterfaceAddress eth{"10.1.2.3", true, false};
  const TInterfaceAddress down{"10.9.9.9", false, false};
  const TInterfaceAddress wlan{"192.168.1.5", true, false};
  struct Row {
    const char* name;
    std::vector<TInterfaceAddress> interfaces;
    std::vector<std::string> resolved;
    std::string expected;
  } rows[] = {
      {"loopback listed first", {lo, eth}, {"127.0.1.1"}, "10.1.2.3"},
      {"an interface that is down is passed over", {lo, down, wlan, eth}, {}, "192.168.1.5"},
      {"only loopback: the host name decides", {lo}, {"127.0.1.1"}, "127.0.1.1"},
      {"a name with two addresses gives the second", {}, {"10.0.0.1", "10.0.0.2"}, "10.0.0.2"},
      {"nothing at all", {lo, down}, {}, ""},
  };
  // List order decides between usable interfaces: wlan wins over eth only because it stands before
  // it.
  for (const Row& row : rows) EXPECT_EQ(ChooseLocalAddress(row.interfaces, row.resolved), row.expected) << row.name;
}

TEST(LocalAddressTest, TheMachinesAddressIsOneItCanBindAndNoLoopbackWhenItHasAnother) {
  const std::string address = TArvSysInfo().GetLocalAddress();
  ASSERT_FALSE(address.empty());
  bool hasOther = false;
  // On a machine with nothing but loopback a 127.x address is a valid answer, so the check below
  // depends on this flag.
  for (const TInterfaceAddress& a : InterfaceAddresses()) hasOther = hasOther || (a.up && !a.loopback);
  if (hasOther) {
    EXPECT_NE(address.rfind("127.", 0), 0u) << address;
  }
  // The kernel's word that the address is this machine's.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  ASSERT_EQ(::inet_pton(AF_INET, address.c_str(), &a.sin_addr), 1) << address;
  // The port is still 0 from the zero initialisation, so the kernel picks one and a port in use
  // elsewhere does not decide the result.
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << address;
  ::close(fd);
}

TEST(FreePortTest, TakenPortsArePassedOverAndTheSearchEndsAtItsRange) {
  const TArvSysInfo info;
  const std::uint16_t taken = FreePort();
  TPortHolder holder(taken);
  ASSERT_TRUE(holder.Held());
  EXPECT_EQ(info.FindFreePort(taken, taken), 0) << "the only port of the range is taken";
  EXPECT_TRUE(IsPortInUse(taken));
  EXPECT_EQ(ProbePortBind(taken), TPortBind::InUse);

  // Without the cap the cast to 16 bits would wrap: 65500 + 50 is 65550, which would become 14.
  const std::uint16_t last = static_cast<std::uint16_t>(std::min(65535, taken + 50));
  const std::uint16_t found = info.FindFreePort(taken, last);
  // This also rules out 0, the answer for "none found", before the loop and the second holder use
  // the port.
  ASSERT_GT(found, taken);
  ASSERT_LE(found, last);
  // The ports are probed anew after the search, so one released by another process in between
  // would fail the test.
  for (unsigned p = taken + 1u; p < found; ++p)
    EXPECT_NE(ProbePortBind(static_cast<std::uint16_t>(p)), TPortBind::Free) << "passed over a free port " << p;
  TPortHolder proof(found);
  EXPECT_TRUE(proof.Held()) << "the port found is really free";

  EXPECT_EQ(info.FindFreePort(2000, 1999), 0) << "to below from";
  EXPECT_GE(info.FindFreeHighPort(), 1024);
}

TEST(FreePortTest, TheLastPortIsTestedAloneAndTheSearchDoesNotWrapAround) {
  const TArvSysInfo info;
  // Above 65535 a 16-bit counter goes back to 0, so a search that merely compared with the end of
  // the range would not stop here.
  TPortHolder holder(65535);
  if (!holder.Held()) GTEST_SKIP() << "port 65535 is taken here";
  EXPECT_EQ(info.FindFreePort(65535, 65535), 0);
  EXPECT_EQ(info.FindFreePortFrom(65535), 0);
}

TEST(FreePortTest, APortHeldForIPv6OnlyIsNotFree) {
  const std::uint16_t port = FreePort();
  TPortHolder holder(port, AF_INET6);
  if (!holder.Held()) GTEST_SKIP() << "no IPv6 here";
  EXPECT_EQ(ProbePortBind(port), TPortBind::InUse);
  EXPECT_TRUE(IsPortInUse(port));
  EXPECT_EQ(TArvSysInfo().FindFreePort(port, port), 0);
}

TEST(FreePortTest, APortWeMayNotBindIsNotFreeAndNotInUse) {
  std::string start;
  ReadWholeFile("/proc/sys/net/ipv4/ip_unprivileged_port_start", start);
  // Ports below this limit need special rights: with a limit of 1024 the port tried is 1023.
  const int first = std::atoi(start.c_str());
  if (first <= 1) GTEST_SKIP() << "every port may be bound here";
  const auto port = static_cast<std::uint16_t>(first - 1);
  // Giving up root cannot be taken back, so it happens in a child process. The number returned
  // names the step that failed: 100 for the change of ids, 1 to 3 for the checks, 0 for success.
  const pid_t child = ForkChild([port] {
    // The group has to change first, because after setuid the process no longer has the right to
    // change it.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 100;
    if (ProbePortBind(port) != TPortBind::Refused) return 1;
    if (IsPortInUse(port)) return 2;
    return TArvSysInfo().FindFreePort(port, port) == 0 ? 0 : 3;
  });
  EXPECT_EQ(WaitChild(child), 0);
}

TEST(SpecialFolderTest, FoldersAreTheFreedesktopPlaces) {
  TTempFolder dir;
  TScopedEnv config("XDG_CONFIG_HOME", (dir.Path() / "config").string());
  TScopedEnv data("XDG_DATA_HOME", (dir.Path() / "data").string());
  const TArvSysInfo info;
  EXPECT_EQ(info.GetStartMenuFolder(), dir.Path() / "data" / "applications");
  EXPECT_EQ(info.GetSpecialFolder(CSIDL_STARTUP), dir.Path() / "config" / "autostart");
  EXPECT_EQ(info.GetSpecialFolder(CSIDL_APPDATA), dir.Path() / "config");
  EXPECT_EQ(info.GetSpecialFolder(CSIDL_LOCAL_APPDATA), dir.Path() / "data");
  EXPECT_EQ(info.GetSpecialFolder(0x24), fs::path()) << "the Windows folder has no place of this kind";
}

TEST(SpecialFolderTest, TheMachineNameIsTheKernelsHostName) {
  std::string name;
  // The file ends in a newline, which the loop below takes off before the comparison.
  ReadWholeFile("/proc/sys/kernel/hostname", name);
  while (!name.empty() && name.back() == '\n') name.pop_back();
  EXPECT_EQ(TArvSysInfo().GetMachineName(), name);
}

}  // namespace
}  // namespace arv::test
