// printer_server: the client-services tests' scripted archive on 127.0.0.1 for the Java
// tests, answering logon, version, logoff and the printer list (three printers: a fax, a
// printer and one of another kind). Prints "listening 127.0.0.1:PORT" and serves until its
// standard input ends.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "com_fixture.h"

namespace {

ArcPrinter* NewPrinter(ArcPid pid, const char* name, ArcPrinterType type) {
  auto* p = static_cast<ArcPrinter*>(std::calloc(1, sizeof(ArcPrinter)));
  p->pid = pid;
  std::snprintf(p->name, sizeof p->name, "%s", name);
  std::snprintf(p->desc, sizeof p->desc, "%s desc", name);
  p->type = type;
  return p;
}

}  // namespace

int main() {
  comtest::Archive archive;
  archive.extra[XPORT_PRINTER_QUERY] = [](const ArcXPortRequest& req, comtest::Answer& a) {
    a.Add(req.func).parms.PrinterQuery.prt = NewPrinter(3, "FAX3", 'F');
    a.Add(req.func).parms.PrinterQuery.prt = NewPrinter(4, "LASER", 'P');
    a.Add(req.func).parms.PrinterQuery.prt = NewPrinter(5, "ODD", 'X');
    a.End(req.func);
  };
  comtest::RecordServer server(archive.handler());
  std::printf("listening 127.0.0.1:%u\n", static_cast<unsigned>(server.port()));
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  server.Stop();
  return 0;
}
