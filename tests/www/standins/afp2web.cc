// Stand-in of the AFP-to-HTML program "afp2web": afp2web -a -g|-h "-t R" "-s S" "-o BASE"
// "-r RES" DOC. The pages are counted in the resources and the document together. With -g
// it writes BASE<n>.html ("page n") and BASE<n>.gif for each page n from 1; with -h the one
// file BASE.html. Steered and watched through standin.h's variables.
#include <string>

#include "standin.h"

int main(int argc, char** argv) {
  standin::LogArguments(argc, argv);
  standin::MaybeDie();
  const std::string base = standin::Option(argc, argv, "-o");
  const std::string res_file = standin::Option(argc, argv, "-r");
  if (argc < 2 || base.empty()) return 2;
  std::string res;
  std::string doc;
  if (!standin::ReadFile(argv[argc - 1], &doc)) return 3;
  if (!res_file.empty() && !standin::ReadFile(res_file, &res)) return 4;
  const std::string all = res + doc;
  const int pages = standin::CountAfpPages(all.data(), all.size());
  const std::string opts = "<p>rotation=[" + standin::Option(argc, argv, "-t") + "] scale=[" +
                           standin::Option(argc, argv, "-s") + "]</p>";
  if (standin::HasArgument(argc, argv, "-g")) {
    for (int n = 1; n <= pages; ++n) {
      standin::WriteFile(base + std::to_string(n) + ".html", standin::PageHtml(n, opts));
      standin::WriteFile(base + std::to_string(n) + ".gif", standin::PageGif(n));
    }
  } else {
    std::string html = "<html><body>" + opts;
    for (int n = 1; n <= pages; ++n) html += "<p>page " + std::to_string(n) + "</p>";
    standin::WriteFile(base + ".html", html + "</body></html>\n");
  }
  return standin::ExitStatus();
}
