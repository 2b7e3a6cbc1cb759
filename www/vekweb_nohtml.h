// The plain-text answer of the gateway: a block between a BEGIN and an END line of
// keyword=value lines, lists written with the configured begin, end and separator
// characters, and "" for every missing or empty value.
#ifndef VEK_WWW_VEKWEB_NOHTML_H_
#define VEK_WWW_VEKWEB_NOHTML_H_

#include <string>

struct CONFIG;
struct SESSION;

// `value`, or the two characters "" when it is null or empty.
std::string NoHtmlValue(const char* value);

// B "BEGIN" E LF into the response's header part, B "END" E LF into its footer part.
void NoHtmlBegin(CONFIG* cfg, SESSION* session);
void NoHtmlEnd(CONFIG* cfg, SESSION* session);

// "FOLDER=" B name S description E LF into the body.
void NoHtmlFolder(CONFIG* cfg, SESSION* session, const char* name, const char* desc);

#endif  // VEK_WWW_VEKWEB_NOHTML_H_
