/*
 * Turns POSIX locale names into 16-bit language ids through one fixed table. The user's and the
 * system's defaults differ in where they find the name: the process environment, or the first LANG
 * line in two settings files. Both hand the text to langIdOfLocale, which trims it, tries language
 * with territory, then the language alone, and ends in US English, so a caller gets an id and no
 * error. Nothing is cached, so a changed environment or file shows at the next call.
 */
#include "support_library/yol/languages.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace vor::yol {
namespace {

struct LocaleLang {
  std::string_view locale;  // language, or language_TERRITORY
  std::uint16_t langId;
};

// A language alone names its default sublanguage.
constexpr LocaleLang kLocaleLangs[] = {
    {"ar", 0x0401},    {"ar_SA", 0x0401}, {"ar_EG", 0x0C01}, {"bg", 0x0402},    {"bg_BG", 0x0402}, {"ca", 0x0403},
    {"ca_ES", 0x0403}, {"zh", 0x0804},    {"zh_CN", 0x0804}, {"zh_TW", 0x0404}, {"zh_HK", 0x0C04}, {"zh_SG", 0x1004},
    {"cs", 0x0405},    {"cs_CZ", 0x0405}, {"da", 0x0406},    {"da_DK", 0x0406}, {"de", 0x0407},    {"de_DE", 0x0407},
    {"de_CH", 0x0807}, {"de_AT", 0x0C07}, {"de_LU", 0x1007}, {"de_LI", 0x1407}, {"el", 0x0408},    {"el_GR", 0x0408},
    {"en", 0x0409},    {"en_US", 0x0409}, {"en_GB", 0x0809}, {"en_AU", 0x0C09}, {"en_CA", 0x1009}, {"en_NZ", 0x1409},
    {"en_IE", 0x1809}, {"en_ZA", 0x1C09}, {"en_IN", 0x4009}, {"es", 0x0C0A},    {"es_ES", 0x0C0A}, {"es_MX", 0x080A},
    {"es_AR", 0x2C0A}, {"es_CL", 0x340A}, {"es_CO", 0x240A}, {"es_US", 0x540A}, {"fi", 0x040B},    {"fi_FI", 0x040B},
    {"fr", 0x040C},    {"fr_FR", 0x040C}, {"fr_BE", 0x080C}, {"fr_CA", 0x0C0C}, {"fr_CH", 0x100C}, {"fr_LU", 0x140C},
    {"he", 0x040D},    {"he_IL", 0x040D}, {"hu", 0x040E},    {"hu_HU", 0x040E}, {"is", 0x040F},    {"is_IS", 0x040F},
    {"it", 0x0410},    {"it_IT", 0x0410}, {"it_CH", 0x0810}, {"ja", 0x0411},    {"ja_JP", 0x0411}, {"ko", 0x0412},
    {"ko_KR", 0x0412}, {"nl", 0x0413},    {"nl_NL", 0x0413}, {"nl_BE", 0x0813}, {"nb", 0x0414},    {"nb_NO", 0x0414},
    {"no", 0x0414},    {"no_NO", 0x0414}, {"nn", 0x0814},    {"nn_NO", 0x0814}, {"pl", 0x0415},    {"pl_PL", 0x0415},
    {"pt", 0x0816},    {"pt_PT", 0x0816}, {"pt_BR", 0x0416}, {"ro", 0x0418},    {"ro_RO", 0x0418}, {"ru", 0x0419},
    {"ru_RU", 0x0419}, {"hr", 0x041A},    {"hr_HR", 0x041A}, {"sk", 0x041B},    {"sk_SK", 0x041B}, {"sq", 0x041C},
    {"sq_AL", 0x041C}, {"sv", 0x041D},    {"sv_SE", 0x041D}, {"sv_FI", 0x081D}, {"th", 0x041E},    {"th_TH", 0x041E},
    {"tr", 0x041F},    {"tr_TR", 0x041F}, {"id", 0x0421},    {"id_ID", 0x0421}, {"uk", 0x0422},    {"uk_UA", 0x0422},
    {"sl", 0x0424},    {"sl_SI", 0x0424}, {"et", 0x0425},    {"et_EE", 0x0425}, {"lv", 0x0426},    {"lv_LV", 0x0426},
    {"lt", 0x0427},    {"lt_LT", 0x0427}, {"vi", 0x042A},    {"vi_VN", 0x042A}, {"hi", 0x0439},    {"hi_IN", 0x0439},
    {"ms", 0x043E},    {"ms_MY", 0x043E}, {"sr", 0x241A},    {"sr_RS", 0x241A}, {"ga", 0x083C},    {"ga_IE", 0x083C},
};

// An exact, case-sensitive match. 0 can mean "no entry" because no row of the table has that id.
std::uint16_t lookupLocaleLang(std::string_view name) {
  for (const LocaleLang& e : kLocaleLangs) {
    if (e.locale == name) return e.langId;
  }
  return 0;
}

}  // namespace

std::uint16_t langIdOfLocale(std::string_view locale) {
  // language[_TERRITORY][.codeset][@modifier]
  const std::size_t cut = locale.find_first_of(".@");
  // "de_CH.UTF-8" is cut to "de_CH" and gives 0x0807; "sr_RS@latin" is cut to "sr_RS", so the
  // modifier has no influence.
  if (cut != std::string_view::npos) locale = locale.substr(0, cut);
  if (locale.empty() || locale == "C" || locale == "POSIX") return kLangEnglishUs;
  if (const std::uint16_t id = lookupLocaleLang(locale)) return id;
  // A territory without a row falls back to its language: "de_BE" is not listed, so "de" gives
  // 0x0407.
  const std::size_t underscore = locale.find('_');
  if (underscore != std::string_view::npos) {
    if (const std::uint16_t id = lookupLocaleLang(locale.substr(0, underscore))) return id;
  }
  return kLangEnglishUs;
}

std::uint16_t userDefaultLangId() {
  // Asked for every event logged: one walk of the environment rather than a
  // getenv for each name. As getenv does, the first entry of a name counts;
  // the first name with a value wins.
  static constexpr std::string_view kNames[] = {"LC_ALL=", "LC_MESSAGES=", "LANG="};
  const char* values[3] = {};
  for (char** e = environ; e && *e; ++e) {
    const char* entry = *e;
    // A cheap filter ahead of the comparisons: the three names begin with "LC" or "LA". Reading
    // entry[1] is within the string, since entry[0] was not the terminator.
    if (entry[0] != 'L' || (entry[1] != 'C' && entry[1] != 'A')) continue;
    for (std::size_t i = 0; i < 3; ++i) {
      // The names include their "=", so "LANGUAGE=de" does not match "LANG=". The stored pointer
      // goes into the environment itself and is used before this function returns.
      if (!values[i] && std::strncmp(entry, kNames[i].data(), kNames[i].size()) == 0) values[i] = entry + kNames[i].size();
    }
  }
  // kNames is in order of precedence, whatever the order of the environment. An empty LC_ALL is
  // passed over in favour of the next name.
  for (const char* value : values)
    if (value && *value) return langIdOfLocale(value);
  return langIdOfLocale({});
}

std::uint16_t systemDefaultLangId() {
  for (const char* file : {"/etc/default/locale", "/etc/locale.conf"}) {
    // A file that cannot be opened yields no lines, and the loop moves on to the next one.
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("LANG=", 0) != 0) continue;
      std::string value = line.substr(5);
      // Quotes go only as a matching pair, and the size test keeps a lone quote from counting as
      // both ends.
      if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
      }
      // The first LANG line decides even when its value is empty or unknown; later lines and the
      // second file are then not read.
      return langIdOfLocale(value);
    }
  }
  return kLangEnglishUs;
}

}  // namespace vor::yol
