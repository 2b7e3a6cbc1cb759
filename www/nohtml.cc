// The plain-text answer's lines.
#include "vekweb.h"
#include "vekweb_nohtml.h"
#include "vekweb_output.h"

// Writes the plain-text answer through the session's output driver, framing the header, the footer
// and the folder items with the configured delimiter characters and showing null or empty values
// as a pair of quotes.
std::string NoHtmlValue(const char* value) {
  return value == nullptr || value[0] == '\0' ? std::string("\"\"") : std::string(value);
}

void NoHtmlBegin(CONFIG* cfg, SESSION* session) {
  const OUTPUT_DELIMITERS& d = cfg->OutputDelims;
  session->pOutDrv->addHTMLHeader("%cBEGIN%c\n", d.cBegin, d.cEnd);
}

void NoHtmlEnd(CONFIG* cfg, SESSION* session) {
  const OUTPUT_DELIMITERS& d = cfg->OutputDelims;
  session->pOutDrv->addHTMLFooter("%cEND%c\n", d.cBegin, d.cEnd);
}

// An empty description still fills its place, so a reader splitting at the separator finds both
// fields.
void NoHtmlFolder(CONFIG* cfg, SESSION* session, const char* name, const char* desc) {
  const OUTPUT_DELIMITERS& d = cfg->OutputDelims;
  session->pOutDrv->addItem("FOLDER=%c%s%c%s%c\n", d.cBegin, NoHtmlValue(name).c_str(),
                            d.cSeparator, NoHtmlValue(desc).c_str(), d.cEnd);
}
