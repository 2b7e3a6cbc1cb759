// The request handlers that the gateway does not offer yet: each answers that its function
// is not there.
#include "vekweb.h"
#include "vekweb_dispatch.h"
#include "vekweb_msgs.h"

namespace {

int NotThere(CONFIG* cfg, SESSION* s) {
  CmGuiIssueStrings(cfg, s, 1, 509, {s->pszFunction != nullptr ? s->pszFunction : ""});
  return 1;
}

}  // namespace

int VekWeb_searchcrit(CONFIG* cfg, SESSION* s) { return NotThere(cfg, s); }
int VekWeb_dochitlist(CONFIG* cfg, SESSION* s) { return NotThere(cfg, s); }
int ArcWWW_ShowApplet(CONFIG* cfg, SESSION* s, const char* /*applet*/) { return NotThere(cfg, s); }
