// An archive server for the gateway's web-server tests: prints the port it listens on, then
// answers until its standard input ends; each line read is answered with the logons and
// logoffs served so far and the password changes.
#include <cstdio>
#include <iostream>
#include <string>

#include "gateway_archive.h"

int main() {
  wwwtest::GatewayArchive archive;
  clienttest::RecordServer server(archive.archive.handler());
  std::printf("%u\n", static_cast<unsigned>(server.port()));
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
    std::printf("%d %d %d\n", archive.logons.load(), archive.logoffs.load(),
                archive.password_changes.load());
    std::fflush(stdout);
  }
  return 0;
}
