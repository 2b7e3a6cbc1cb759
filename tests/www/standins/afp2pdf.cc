// Stand-in of the AFP-to-PDF program "afp2pdf": afp2pdf "-o OUT" "-t R" ["-r RES"]
// ["-i OPTIONS"] DOC. Writes into OUT a PDF of as many pages as the resources and the
// document hold Begin Page fields. Steered and watched through standin.h's variables.
#include <string>

#include "standin.h"

int main(int argc, char** argv) {
  standin::LogArguments(argc, argv);
  standin::MaybeDie();
  const std::string out = standin::Option(argc, argv, "-o");
  const std::string res_file = standin::Option(argc, argv, "-r");
  if (argc < 2 || out.empty()) return 2;
  std::string res;
  std::string doc;
  if (!standin::ReadFile(argv[argc - 1], &doc)) return 3;
  if (!res_file.empty() && !standin::ReadFile(res_file, &res)) return 4;
  const std::string all = res + doc;
  if (!standin::WriteFile(out, standin::Pdf(standin::CountAfpPages(all.data(), all.size()))))
    return 5;
  return standin::ExitStatus();
}
