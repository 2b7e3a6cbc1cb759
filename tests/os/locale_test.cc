// Code pages of code-set names and the message language of a locale.
#include <gtest/gtest.h>
#include <langinfo.h>

#include <clocale>
#include <string>

#include "arcos.h"
#include "generated_locale.h"
#include "locale_rules.h"
#include "scoped_env.h"

namespace {

// Checks two lookups: code-set names to numeric code pages, and locale names to message languages
// such as FRA. Tables of cases drive ArcOS_ConvertCodeSetToCodePage and
// vek::os::LanguageForLocale, which take the name as an argument; ArcOS_GetCodePage and
// ArcOS_GetLanguage are checked against the locale the process has set. The language also depends
// on VEK_USE_MSG_CATALOG and VEK_MSGS_LANGUAGE, so the language tests fix both before they ask.
TEST(CodeSet, NamesMapToCodePages) {
  struct Case {
    const char* name;
    // 0 means that the name is not known.
    int code_page;
  };
  // 99999999999 is wholly decimal but does not fit a 32-bit int, so it counts as unknown. "-5" and
  // "12 " fail because the sign and the space are not digits.
  const Case cases[] = {
      // ASCII names: any name starting with 646, and 646 itself is not a code-page number.
      {"646", 923},
      {"646-US", 923},
      {"6460", 923},
      // Wholly decimal names are their own number; 0 and mixed names are unknown.
      {"1208", 1208},
      {"819", 819},
      {"0", 0},
      {"00", 0},
      {"850abc", 0},
      {"12 ", 0},
      {"-5", 0},
      {"", 0},
      {"99999999999", 0},
      {"ISO8859-1", 923},
      {"iso88591", 923},
      {"ISO8859-15", 923},
      {"iso885915", 923},
      {"ISO8859-2", 912},
      {"iso88592", 912},
      {"ISO8859-5", 915},
      {"iso88595", 915},
      {"ISO8859-6", 1089},
      {"iso88596", 1089},
      {"ISO8859-7", 813},
      {"iso88597", 813},
      {"ISO8859-8", 916},
      {"iso88598", 916},
      // Latin-5 is known only in its lower-case, unhyphenated spelling.
      {"iso88599", 920},
      {"ISO8859-9", 0},
      {"ZEL-eucJP", 954},
      {"ZEL-eucKR", 970},
      {"ZEL-eucTW", 964},
      {"eucTW", 964},
      {"ZEL-eucCN", 1383},
      {"ZEL-850", 858},
      {"ZEL-856", 856},
      {"ZEL-932", 932},
      {"ZEL-1046", 1046},
      {"ZEL-1047", 1047},
      {"UTF-8", 1208},
      {"utf8", 1208},
      {"roman8", 1051},
      {"tis620", 1051},
      {"hp15CN", 1383},
      {"ZEL-273", 273},
      {"ZEL-277", 277},
      {"ZEL-278", 278},
      {"ZEL-280", 280},
      {"ZEL-284", 284},
      {"ZEL-297", 297},
      {"ZEL-420", 420},
      {"ZEL-500", 500},
      {"ZEL-870", 870},
      {"ZEL-930", 930},
      {"ZEL-933", 933},
      {"ZEL-935", 935},
      {"ZEL-937", 937},
      // Comparison is exact and case-sensitive.
      {"utf-8", 0},
      {"UTF8", 0},
      {"iso8859-1", 0},
      {"zel-850", 0},
      {"ZEL-851", 0},
      {"ANSI_X3.4-1968", 0},
      {"ISO-8859-1", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ArcOS_ConvertCodeSetToCodePage(c.name), c.code_page) << '"' << c.name << '"';
  // A null name is answered like an unknown one.
  EXPECT_EQ(ArcOS_ConvertCodeSetToCodePage(nullptr), 0);
}

TEST(CodeSet, CurrentLocaleGivesItsCodePageOrLatin1) {
  ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
  // The C locale's code set (ANSI_X3.4-1968) is not in the table: the default applies.
  EXPECT_EQ(ArcOS_ConvertCodeSetToCodePage(nl_langinfo(CODESET)), 0);
  // The unknown result 0 does not reach the caller here; ArcOS_GetCodePage puts 923 in its place.
  EXPECT_EQ(ArcOS_GetCodePage(), 923);
  ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
  EXPECT_EQ(ArcOS_GetCodePage(), 1208);
  // The locale belongs to the whole process, so it is put back for the tests that follow.
  std::setlocale(LC_ALL, "C");
}

TEST(Language, LocaleNamesGiveLanguages) {
  // Without the catalogue every case would give ENU, and a set VEK_MSGS_LANGUAGE would hide the
  // locale's own language.
  ScopedEnv catalog("VEK_USE_MSG_CATALOG", "1");
  ScopedEnv forced("VEK_MSGS_LANGUAGE", nullptr);
  struct Case {
    const char* locale;
    const char* language;
  };
  // The first two letters choose the language, in either case: "De_at" gives DEU. For Chinese, a
  // "tw" later in the name selects CHT, even inside the code set as in "zh_HK.big5tw" or with no
  // separator as in "zhtw"; otherwise the answer is CHS. Czech is matched as "cz", so "cs_CZ"
  // falls to ENU like any unlisted name.
  const Case cases[] = {
      {"ar_EG.UTF-8", "ARA"},
      {"zh_TW.UTF-8", "CHT"},
      {"zh_HK.big5tw", "CHT"},
      {"ZH_tw", "CHT"},
      {"zhtw", "CHT"},
      {"zh_CN.GB18030", "CHS"},
      {"zh", "CHS"},
      {"cz_CZ", "CZE"},
      {"cs_CZ", "ENU"},
      {"da_DK", "DAN"},
      {"nl_NL", "NLD"},
      {"fi_FI", "FIN"},
      {"fr_FR.ISO8859-1", "FRA"},
      {"FR", "FRA"},
      {"de_DE", "DEU"},
      {"De_at", "DEU"},
      {"it_IT", "ITA"},
      {"ja_JP.eucJP", "JPN"},
      {"ko_KR", "KOR"},
      {"no_NO", "NOR"},
      {"nb_NO", "ENU"},
      {"pt_BR", "PTB"},
      {"pt_PT", "PTB"},
      {"es_ES", "ESP"},
      {"sv_SE", "SVE"},
      {"en_US", "ENU"},
      {"C", "ENU"},
      {"POSIX", "ENU"},
      {"", "ENU"},
      {"d", "ENU"},
      {nullptr, "ENU"},
      // "TW" counts only for Chinese.
      {"de_TW", "DEU"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(vek::os::LanguageForLocale(c.locale), c.language)
        << (c.locale != nullptr ? c.locale : "(no locale)");
}

TEST(Language, EnglishUnlessTheCatalogueIsInUse) {
  struct Case {
    const char* use_catalog;  // null: unset
    const char* forced;       // VEK_MSGS_LANGUAGE, null: unset
    const char* locale;
    const char* language;
  };
  // The catalogue is in use for "1" and "2", but not when the variable is unset, empty, "0" or
  // "abc". While it is off, even a forced DEU gives ENU. An empty VEK_MSGS_LANGUAGE counts as
  // unset, so the locale decides again.
  const Case cases[] = {
      {nullptr, nullptr, "zh_TW", "ENU"},
      {nullptr, "DEU", "fr_FR", "ENU"},
      {"", "DEU", "fr_FR", "ENU"},
      {"0", nullptr, "fr_FR", "ENU"},
      {"abc", nullptr, "fr_FR", "ENU"},
      {"1", nullptr, "fr_FR", "FRA"},
      {"2", nullptr, "zh_TW", "CHT"},
      {"1", nullptr, "zh_CN", "CHS"},
      // A set language replaces the locale's, as it is written.
      {"1", "deu", "fr_FR", "deu"},
      {"1", "Klingon", "C", "Klingon"},
      {"1", "", "fr_FR", "FRA"},
      {"1", "ITA", nullptr, "ITA"},
  };
  for (const Case& c : cases) {
    // Both variables are set inside the loop, so no case inherits the settings of the one before.
    ScopedEnv catalog("VEK_USE_MSG_CATALOG", c.use_catalog);
    ScopedEnv forced("VEK_MSGS_LANGUAGE", c.forced);
    EXPECT_EQ(vek::os::LanguageForLocale(c.locale), c.language)
        << (c.use_catalog ? c.use_catalog : "(unset)") << " / " << (c.forced ? c.forced : "(unset)")
        << " / " << (c.locale ? c.locale : "(none)");
  }
}

TEST(Language, ReadsTheProcessMessageLocale) {
  ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
  {
    ScopedEnv catalog("VEK_USE_MSG_CATALOG", "1");
    ScopedEnv forced("VEK_MSGS_LANGUAGE", nullptr);
    // ENU although the catalogue is in use, because "C" names none of the known languages.
    EXPECT_STREQ(ArcOS_GetLanguage(), "ENU");
  }
  {
    ScopedEnv catalog("VEK_USE_MSG_CATALOG", "1");
    ScopedEnv forced("VEK_MSGS_LANGUAGE", "SVE");
    // The forced language needs no matching locale: the process is still in "C".
    EXPECT_STREQ(ArcOS_GetLanguage(), "SVE");
  }
}

// The same rule over real locales, built for the test since this machine has only C.
TEST(Language, ChineseLocalesOfTheProcess) {
  struct Case {
    const char* source;
    const char* name;
    const char* language;
  };
  const Case cases[] = {{"zh_TW", "zh_TW.UTF-8", "CHT"}, {"zh_CN", "zh_CN.UTF-8", "CHS"}};
  for (const Case& c : cases) {
    // Must come before setlocale, which finds the new locale through the LOCPATH set here. At the
    // end of each round the destructor returns the process to "C" before the next locale is built.
    GeneratedLocale locale(c.source, "UTF-8", c.name);
    if (!locale.ok()) GTEST_SKIP() << "localedef cannot build " << c.name;
    // Setting LC_MESSAGES alone is enough, as the language follows the message locale.
    ASSERT_NE(std::setlocale(LC_MESSAGES, locale.name()), nullptr) << c.name;
    {
      ScopedEnv catalog("VEK_USE_MSG_CATALOG", "1");
      ScopedEnv forced("VEK_MSGS_LANGUAGE", nullptr);
      EXPECT_STREQ(ArcOS_GetLanguage(), c.language) << c.name;
    }
    {
      // With the catalogue off, neither the Chinese locale nor the forced DEU counts.
      ScopedEnv catalog("VEK_USE_MSG_CATALOG", nullptr);
      ScopedEnv forced("VEK_MSGS_LANGUAGE", "DEU");
      EXPECT_STREQ(ArcOS_GetLanguage(), "ENU") << c.name;
    }
  }
}

TEST(CodeSet, LinuxSpellingOfLatin1FallsBackToTheDefault) {
  GeneratedLocale locale("de_DE", "ISO-8859-1", "de_DE.ISO-8859-1");
  if (!locale.ok()) GTEST_SKIP() << "localedef cannot build de_DE.ISO-8859-1";
  // LC_ALL covers LC_CTYPE, the category that nl_langinfo(CODESET) reads.
  ASSERT_NE(std::setlocale(LC_ALL, locale.name()), nullptr);
  // The C library spells it ISO-8859-1, which the table does not hold; 923 is the default.
  EXPECT_STREQ(nl_langinfo(CODESET), "ISO-8859-1");
  // The table gives 923 for "ISO8859-1" as well, so a Latin-1 locale gets the same page under
  // either spelling.
  EXPECT_EQ(ArcOS_GetCodePage(), 923);
}

}  // namespace
