// Stand-in of the Xenos program "js": js -parm=PARM -report=REPORT
// -scriptvar=inputfile=IN -scriptvar=outputfile=OUT [-scriptvar=resourcefile=RES].
// PARM holds the two lines "fdJobParm = '<job file>'" and "fdDmScript = '<script>'"; the
// job file's line "output=<type>" chooses what OUT receives: "pdf" a PDF of the input's
// Begin Page count, "html" a page naming the input size, "xml" and "afp" likewise small
// texts. REPORT receives a short account of the run. VEK_STANDIN_END chooses the exit
// status (or the signal) as for the other stand-ins.
#include <cstring>
#include <string>

#include "standin.h"

namespace {

std::string Value(int argc, char** argv, const char* prefix) {
  const size_t n = std::strlen(prefix);
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], prefix, n) == 0) return argv[i] + n;
  return {};
}

// The quoted value of `key` in a parameter file line "key = 'value'".
std::string Quoted(const std::string& text, const std::string& key) {
  const size_t at = text.find(key + " = '");
  if (at == std::string::npos) return {};
  const size_t from = at + key.size() + 4;
  const size_t to = text.find("'\n", from);
  return to == std::string::npos ? std::string() : text.substr(from, to - from);
}

}  // namespace

int main(int argc, char** argv) {
  standin::LogArguments(argc, argv);
  standin::MaybeDie();
  std::string parm;
  std::string job;
  std::string in;
  std::string res;
  if (!standin::ReadFile(Value(argc, argv, "-parm="), &parm)) return 20;
  const std::string job_file = Quoted(parm, "fdJobParm");
  const std::string script = Quoted(parm, "fdDmScript");
  if (!standin::ReadFile(job_file, &job)) return 21;
  if (!standin::ReadFile(Value(argc, argv, "-scriptvar=inputfile="), &in)) return 22;
  const std::string res_file = Value(argc, argv, "-scriptvar=resourcefile=");
  if (!res_file.empty() && !standin::ReadFile(res_file, &res)) return 23;
  std::string type;
  if (const size_t at = job.find("output="); at != std::string::npos)
    type = job.substr(at + 7, job.find('\n', at) - at - 7);
  std::string out;
  if (type == "pdf") {
    out = standin::Pdf(standin::CountAfpPages(in.data(), in.size()));
  } else if (type == "html") {
    out = "<html><body>input " + std::to_string(in.size()) + " bytes</body></html>\n";
  } else if (type == "xml") {
    out = "<doc bytes=\"" + std::to_string(in.size()) + "\"/>\n";
  } else {
    out = "AFP " + std::to_string(in.size()) + "\n";
  }
  if (!standin::WriteFile(Value(argc, argv, "-scriptvar=outputfile="), out)) return 24;
  standin::WriteFile(Value(argc, argv, "-report="),
                     "js report: script " + script + ", output " + type + ", input " +
                         std::to_string(in.size()) + " bytes, resources " +
                         std::to_string(res.size()) + " bytes\n");
  return standin::ExitStatus();
}
