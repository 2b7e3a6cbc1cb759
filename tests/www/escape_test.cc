// The escaping functions every page of the gateway writes its values through.
#include <gtest/gtest.h>

#include <string>

#include "vekweb_escape.h"

namespace {

// Runs one table of inputs through the four escapers, for HTML text, attribute values, JavaScript
// strings and URL components, and compares each result whole, so a character escaped without need
// fails as well as one missed.
TEST(Escape, EachContextEscapesWhatCouldEndIt) {
  struct Case {
    std::string in;
    std::string html;
    std::string attr;
    std::string js;
    std::string url;
  };
  // The contexts differ on purpose: "=" stays in HTML text but becomes &#61; in an attribute. The
  // input with a NUL inside is built with its length, since a plain literal would end at "a".
  const Case cases[] = {
      {"plain", "plain", "plain", "plain", "plain"},
      {"<script>", "&lt;script&gt;", "&lt;script&gt;", "\\x3Cscript\\x3E", "%3Cscript%3E"},
      {"a&b", "a&amp;b", "a&amp;b", "a\\x26b", "a%26b"},
      {"\"'", "&quot;&#39;", "&quot;&#39;", "\\x22\\x27", "%22%27"},
      {"x=`y`", "x=`y`", "x&#61;&#96;y&#96;", "x=`y`", "x%3D%60y%60"},
      {"a\r\nb", "a\r\nb", "a&#13;&#10;b", "a\\x0D\\x0Ab", "a%0D%0Ab"},
      {"</script>\\", "&lt;/script&gt;\\", "&lt;/script&gt;\\", "\\x3C\\x2Fscript\\x3E\\x5C",
       "%3C%2Fscript%3E%5C"},
      {"-._~ /+", "-._~ /+", "-._~ /+", "-._~ \\x2F+", "-._~%20%2F%2B"},
      {"caf\xE9", "caf\xE9", "caf\xE9", "caf\xE9", "caf%E9"},
      {std::string("a\0b", 3), std::string("a\0b", 3), "a&#0;b", "a\\x00b", "a%00b"},
      {"", "", "", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.html, Util_EscapeHtmlText(c.in)) << c.in;
    EXPECT_EQ(c.attr, Util_EscapeHtmlAttr(c.in)) << c.in;
    EXPECT_EQ(c.js, Util_EscapeJsString(c.in)) << c.in;
    EXPECT_EQ(c.url, Util_EscapeUrlComponent(c.in)) << c.in;
  }
}

}  // namespace
