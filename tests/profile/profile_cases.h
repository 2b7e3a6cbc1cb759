// Lookup and update cases shared by the in-memory and the file tests: each is checked on a
// text held in memory and on a file with LF and with CR LF line ends.
#ifndef VEK_TESTS_PROFILE_PROFILE_CASES_H_
#define VEK_TESTS_PROFILE_PROFILE_CASES_H_

#include <string>

struct LookupCase {
  const char* name;
  std::string text;  // LF line ends; the file tests also write it with CR LF
  const char* section;
  // Null asks whether the section exists: the answer is then "1" or "0" if a default is given,
  // whatever its text, and empty if there is none.
  const char* entry;
  const char* def;
  // Counts the terminator, so a length of 5 cuts "abcdefgh" to "abcd".
  int buf_len;
  // Its length is also the expected return value, so a cut value reports the length after the cut.
  std::string expect;
};

// The first line is 4 + 40000 = 40004 bytes, past the 32766 that are looked at, which leaves 32762
// bytes of value. The entry after it shows that the unread rest is skipped and not taken for a
// line of its own.
inline std::string LongLine() { return "big=" + std::string(40000, 'x') + "\nafter=yes\n"; }

// Quotes are removed after the blanks around them, and only as a matching pair or a lone quote. A
// key that is found with an empty value gives an empty answer and not the default, as the lone
// quote row shows.
inline const LookupCase kLookupCases[] = {
    {"empty text gives the default", "", "CFG", "KEY", "dflt", 64, "dflt"},
    {"missing section with a default answers 0", "[a]\nk=v\n", "b", nullptr, "d", 64, "0"},
    {"present section with a default answers 1", "[a]\nk=v\n", "A", nullptr, "d", 64, "1"},
    {"missing section without default is empty", "[a]\nk=v\n", "b", nullptr, nullptr, 64, ""},
    {"missing key without default is empty", "[a]\nk=v\n", "a", "x", nullptr, 64, ""},
    {"section name compares without case", "[cfg]\nk=v\n", "CFG", "K", "d", 64, "v"},
    {"blanks inside the brackets name another section", "[ CFG ]\nk=v\n", "CFG", "k", "d", 64, "d"},
    {"quoted value loses blanks and quotes", "[a]\nk=   'abc'  \n", "a", "k", "", 64, "abc"},
    {"double quotes are removed too", "[a]\nk=\"a b\"\n", "a", "k", "", 64, "a b"},
    {"mismatched quotes stay", "[a]\nk='abc\"\n", "a", "k", "", 64, "'abc\""},
    {"a lone quote becomes empty", "[a]\nk=  '  \n", "a", "k", "d", 64, ""},
    {"hash starts a key, not a comment", "[a]\n#k=v\n", "a", "#k", "d", 64, "v"},
    {"semicolon starts a comment", "[a]\n;k=v\n", "a", ";k", "d", 64, "d"},
    {"only the first section of a name is read", "[a]\nx=1\n[A]\nk=second\n", "a", "k", "d", 64,
     "d"},
    {"the first section of a name wins", "[a]\nk=first\n[a]\nk=second\n", "a", "k", "d", 64,
     "first"},
    {"a blank before = keeps the key from matching", "[a]\nk =v\n", "a", "k", "d", 64, "d"},
    {"lines before any section are no entries", "k=v\n[a]\n", "a", "k", "d", 64, "d"},
    {"a [ line without ] ends the section", "[a]\n[broken\nk=v\n", "a", "k", "d", 64, "d"},
    {"value after the first =", "[a]\nk=x=y\n", "a", "k", "", 64, "x=y"},
    {"last line without line feed", "[a]\nk=v", "a", "k", "", 64, "v"},
    {"a value is cut to the buffer", "[a]\nk=abcdefgh\n", "a", "k", "", 5, "abcd"},
    {"the default is cut too", "", "a", "k", "abcdefgh", 4, "abc"},
    {"a line is seen only as its first 32766 bytes", "[a]\n" + LongLine(), "a", "big", "", 40000,
     std::string(32766 - 4, 'x')},
    {"the rest of a long line is passed over", "[a]\n" + LongLine(), "a", "after", "", 64, "yes"},
};

struct UpdateCase {
  const char* name;
  std::string before;  // LF line ends
  const char* section;
  // Null together with a null value deletes the whole section.
  const char* entry;
  // Null deletes the key instead of writing it.
  const char* value;
  // Deleting a key that its section lacks gives 1, but deleting from a section that is not there
  // gives 0. Line breaks in a section, key or value are refused with 1.
  int rc;
  // Equal to the text before whenever rc is 1.
  std::string after;  // LF line ends
};

// A new key goes after the last line of its section that is neither blank nor a comment: in
// "[a]\nx=1\n;note\n\n" it lands between x=1 and ;note. A new section is added at the end,
// followed by a blank line. Updates ignore blanks around a key, so " K =old" is replaced by k=new,
// whereas a lookup of k does not match "k =v". A line feed let through in a name or value would
// create further entries or sections, hence the refusals.
inline const UpdateCase kUpdateCases[] = {
    {"new section in an empty text", "", "s", "k", "v", 0, "[s]\nk=v\n\n"},
    {"new section at the end", "[a]\nx=1\n", "s", "k", "v", 0, "[a]\nx=1\n[s]\nk=v\n\n"},
    {"new key before blank lines and the next section", "[a]\nx=1\n\n\n[b]\ny=2\n", "a", "k", "v",
     0, "[a]\nx=1\nk=v\n\n\n[b]\ny=2\n"},
    {"new key inside a last section that ends in blank lines", "[a]\nx=1\n;note\n\n", "a", "k", "v",
     0, "[a]\nx=1\nk=v\n;note\n\n"},
    {"new key after a line without =", "[a]\nplain\n\n", "a", "k", "v", 0, "[a]\nplain\nk=v\n\n"},
    {"new key right after a header of an empty section", "[a]\n\n;c\n[b]\n", "a", "k", "v", 0,
     "[a]\nk=v\n\n;c\n[b]\n"},
    {"new key after a last line without line feed", "[a]\nx=1", "a", "k", "v", 0,
     "[a]\nx=1\nk=v\n"},
    {"new section after a last line without line feed", "[a]\nx=1", "s", "k", "v", 0,
     "[a]\nx=1\n[s]\nk=v\n\n"},
    {"replacing keeps the place and takes the caller's spelling", "[a]\n K =old\ny=2\n", "A", "k",
     "new", 0, "[a]\nk=new\ny=2\n"},
    {"a second section of the name is never touched", "[a]\nx=1\n[a]\nk=old\n", "a", "k", "new", 0,
     "[a]\nx=1\nk=new\n[a]\nk=old\n"},
    {"deleting the key on the last line", "[a]\nx=1\nk=v", "a", "k", nullptr, 0, "[a]\nx=1\n"},
    {"deleting a key in the middle", "[a]\nx=1\nk=v\ny=2\n", "a", "K", nullptr, 0,
     "[a]\nx=1\ny=2\n"},
    {"deleting a missing key fails", "[a]\nx=1\n", "a", "k", nullptr, 1, "[a]\nx=1\n"},
    {"deleting a key of a missing section changes nothing", "[a]\nx=1\n", "b", "k", nullptr, 0,
     "[a]\nx=1\n"},
    {"deleting a section up to the next one", "[a]\nx=1\n;c\n\n[b]\ny=2\n", "a", nullptr, nullptr,
     0, "[b]\ny=2\n"},
    {"deleting the last section", "top\n[a]\nx=1\n\n", "a", nullptr, nullptr, 0, "top\n"},
    {"deleting a missing section succeeds", "[a]\nx=1\n", "b", nullptr, nullptr, 0, "[a]\nx=1\n"},
    {"deleting a section of an empty text writes an empty text", "", "b", nullptr, nullptr, 0, ""},
    {"deleting a section leaves a second one of the name", "[a]\nx=1\n[A]\ny=2\n", "a", nullptr,
     nullptr, 0, "[A]\ny=2\n"},
    {"deleting a section ends at a [ line without ]", "[a]\nx=1\n[broken\ny=2\n", "a", nullptr,
     nullptr, 0, "[broken\ny=2\n"},
    {"a value holding a line feed is refused", "[a]\nx=1\n", "a", "k", "v\nadmin=1", 1,
     "[a]\nx=1\n"},
    {"a value holding a carriage return is refused", "[a]\nx=1\n", "a", "x", "v\r", 1,
     "[a]\nx=1\n"},
    {"a key holding a line feed is refused", "[a]\nx=1\n", "a", "k\n[b]", "v", 1, "[a]\nx=1\n"},
    {"a section holding a line feed is refused", "", "a]\nk=v\n[b", "k", "v", 1, ""},
};

#endif  // VEK_TESTS_PROFILE_PROFILE_CASES_H_
