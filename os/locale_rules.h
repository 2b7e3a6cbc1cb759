// The message-language rule apart from the process locale, so that it can be checked for
// locales this machine does not have.
#ifndef VEK_OS_LOCALE_RULES_H_
#define VEK_OS_LOCALE_RULES_H_

#include <string>

namespace vek::os {

// Three-letter language for the message locale named `locale` (null: no locale), with
// VEK_MSGS_LANGUAGE and VEK_USE_MSG_CATALOG applied as ArcOS_GetLanguage applies them.
std::string LanguageForLocale(const char* locale);

}  // namespace vek::os

#endif  // VEK_OS_LOCALE_RULES_H_
