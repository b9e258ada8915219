// The device editor's rules without a window: addresses, colours, buffer
// corrections, the recent workstation list and the port plan.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <random>

#include "configurator/malvor/device_form_rules.h"

namespace vor::malvor {
namespace {

TEST(DeviceFormRules, NodeAddressCheck) {
  struct Case {
    const char* box;
    const char* text;     // rewritten, or "" when refused
    const char* message;  // refusal
  } cases[] = {
      {"___.___.___.___", "", "Byte4 greater Not a valid data entry"},
      {"223.255.255.255", "223.255.255.255", ""},
      {"224.0__.0__.0__", "", "Byte4 is greater than 223"},
      {"1__.2__.3__.256", "", "Byte1 is greater than 255"},
      {"1__.256.3__.4__", "", "Byte3 is greater than 255"},
      {"1__.2__.999.4__", "", "Byte2 is greater than 255"},
      {"0__.0__.0__.0__", "000.000.000.000", ""},
      {"10_.1__.2__.3__", "010.001.002.003", ""},
      {"10_.___.2__.3__", "", "Byte3 greater Not a valid data entry"},
      {"10_.1__.___.3__", "", "Byte2 greater Not a valid data entry"},
      {"10_.1__.2__.___", "", "Byte1 greater Not a valid data entry"},
      {"", "", "Byte4 greater Not a valid data entry"},
  };
  for (const auto& c : cases) {
    const AddressCheck r = CheckNodeAddress(c.box);
    // A case has no separate flag for the outcome: a non-empty expected text means the address
    // must be accepted.
    EXPECT_EQ(r.ok, *c.text != 0) << c.box;
    EXPECT_EQ(r.text, c.text) << c.box;
    EXPECT_EQ(r.message, c.message) << c.box;
  }
}

TEST(DeviceFormRules, AddressCheckSurvivesAnyText) {
  // The fixed seed makes a failing text come up again on the next run.
  std::mt19937 random(57);
  // The last character is a byte above 127, negative where char is signed, so a digit check that
  // indexes or classifies by char meets it too.
  const std::string anything = "0123456789._ -x\xff";
  const std::string places = "0123456789_";
  for (int i = 0; i < 5000; ++i) {
    // Any text at all: an answer, never a crash.
    std::string text(random() % 20, ' ');
    for (char& ch : text) ch = anything[random() % anything.size()];
    const AddressCheck any = CheckNodeAddress(text);
    // Exactly one of the two must hold: accepted with no message, or refused with one. An answer
    // that is both or neither fails here.
    EXPECT_NE(any.ok, !any.message.empty()) << text;
    // What the box can hold: a sound one comes back three digits a group.
    std::string box = "___.___.___.___";
    for (std::size_t p = 0; p < box.size(); ++p)
      if (box[p] != '.') box[p] = places[random() % places.size()];
    const AddressCheck r = CheckNodeAddress(box);
    if (!r.ok) continue;
    // Four groups of three digits and three dots make 15 characters.
    EXPECT_EQ(r.text.size(), 15u) << box;
    // Checking a rewritten address again must change nothing, so a stored address can go back into
    // the box and be checked once more.
    EXPECT_EQ(CheckNodeAddress(r.text).text, r.text) << box;
  }
}

// A null, an unknown name or a number outside a colour falls back to the selector's default: entry
// 2 for Input, 7 for Output, 0 for Background. "Custom" is entry 8 and reads the number after its
// colon, so "Custom: 12.6xyz" rounds to 13 and "Custom:abc" gives 0. The largest colour is
// 16777215, so 16777216 is already refused.
TEST(DeviceFormRules, ColourDecoding) {
  using S = ColorSelector;
  struct Case {
    std::optional<std::string> stored;
    S selector;
    int entry;
    std::int32_t color;
  } cases[] = {
      {"Green", S::Input, 3, 65280},
      {"Black", S::Background, 7, 0},
      {"green", S::Input, 2, 16711680},  // exact names only: the default
      {std::nullopt, S::Input, 2, 16711680},
      {std::nullopt, S::Output, 7, 0},
      {std::nullopt, S::Background, 0, 16777215},
      {"0", S::Input, 2, 16711680},
      {"NULL_Data", S::Output, 7, 0},
      {"Custom", S::Input, 8, 255},
      {"Custom:", S::Background, 8, 16777215},
      {"Custom:4210752", S::Output, 8, 4210752},
      {"Custom: 12.6xyz", S::Output, 8, 13},
      {"Custom:16777216", S::Input, 2, 16711680},  // beyond a colour: the default
      {"Custom:-5", S::Background, 0, 16777215},
      {"Custom:abc", S::Input, 8, 0},
  };
  for (const auto& c : cases) {
    const DecodedColor d = DecodeColor(c.stored, c.selector);
    EXPECT_EQ(d.entry, c.entry) << c.stored.value_or("<Null>");
    EXPECT_EQ(d.color, c.color) << c.stored.value_or("<Null>");
  }
  // The number is added for "Custom" in any letter case, and the stored word is spelled one way.
  // Other texts, the empty one included, pass unchanged and their colour is ignored.
  EXPECT_EQ(ColorTextToStore("Custom", 255), "Custom:255");
  EXPECT_EQ(ColorTextToStore("CUSTOM", 0), "Custom:0");
  EXPECT_EQ(ColorTextToStore("Blue", 255), "Blue");
  EXPECT_EQ(ColorTextToStore("", 255), "");
}

TEST(DeviceFormRules, BufferCorrections) {
  struct Case {
    const char* type;
    const char* text;
    // False leaves the stored value alone, while true with an empty value writes an empty one.
    // "Lyr-1" is the first kind; "lyr-2" and FILE TRANSFER are the second.
    bool write;
    const char* value;
    std::string_view warning;
    // The text to put into the box, or nullopt when what the engineer typed may stay there.
    std::optional<std::string> box;
  } screen[] = {
      {"I/O TYPER", "", true, "200", kScreenDefaultWarning, "200"},
      {"I/O TYPER", "40000", true, "32000", kScreenMaxWarning, "32000"},
      {"I/O TYPER", "32000", true, "32000", "", std::nullopt},
      {"RO TYPER", "-1", true, "1000", kScreenNegativeWarning, "1000"},
      {"LINE PRINTER", "0", true, "0", "", std::nullopt},
      {"I/O TYPER", "abc", true, "200", kScreenDefaultWarning, "200"},
      {"Lyr-1", "", false, "", "", std::nullopt},
      {"Lyr-1", "50000", false, "", "", std::nullopt},
      {"lyr-2", "500", true, "", "", std::nullopt},
      {"FILE TRANSFER", "500", true, "", "", std::nullopt},
  };
  // An empty or unreadable size becomes 200, a negative one 1000, and one above 32000 becomes
  // 32000, each with its own warning. Zero and 32000 itself are kept without a word.
  for (const auto& c : screen) {
    const BufferDecision d = ScreenBufferRule(c.type, c.text);
    EXPECT_EQ(d.write, c.write) << c.type << " " << c.text;
    EXPECT_EQ(d.value, c.value) << c.type << " " << c.text;
    EXPECT_EQ(d.warning, c.warning) << c.type << " " << c.text;
    EXPECT_EQ(d.boxText, c.box) << c.type << " " << c.text;
  }
  Case print[] = {
      {"LINE PRINTER", "", true, "1", "", std::nullopt},
      {"I/O TYPER", "", true, "60", kPrintDefault60Warning, "60"},
      {"Lyr-1", "", true, "60", kPrintDefault60Warning, "60"},
      {"SIO TYPER", "-3", true, "200", kPrintDefault200Warning, "200"},
      {"SIO TYPER", "many", true, "200", kPrintDefault200Warning, "200"},
      {"LINE PRINTER", "100000", true, "100000", "", std::nullopt},
      {"Lyr-2", "100", true, "", "", std::nullopt},
  };
  // An empty box gives 1 line for LINE PRINTER without a warning, but 60 with one for the typers
  // and Lyr-1. Negative or unreadable text gives 200. There is no cap at 32000 here, so 100000
  // stands.
  for (const auto& c : print) {
    const BufferDecision d = PrintBufferRule(c.type, c.text);
    EXPECT_EQ(d.value, c.value) << c.type << " " << c.text;
    EXPECT_EQ(d.warning, c.warning) << c.type << " " << c.text;
    EXPECT_EQ(d.boxText, c.box) << c.type << " " << c.text;
  }
}

// The print buffer is read by the typers as a Long: the numbers at its
// ends are stored as entered, the first ones past it refused with nothing
// stored; below 0 stays the correction to 200.
TEST(DeviceFormRules, APrintBufferBeyondALongIsRefused) {
  const std::string refused = " is more lines than a print buffer holds (at most 2147483647)";
  const struct {
    const char* text;
    bool stored;  // stored as entered; refused otherwise
  } cases[] = {
      {"0", true},
      {"1", true},
      {"2147483647", true},
      {"2147483647.4", true},   // the typers round it to 2147483647
      {"2147483646.5", true},   // rounded to the even 2147483646
      {"2147483647.5", false},  // rounded to 2147483648
      {"2147483648", false},
      {"4294967296", false},
      {"99999999999999999999", false},
      {"1E10", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const BufferDecision d = PrintBufferRule("I/O TYPER", c.text);
    if (c.stored) {
      EXPECT_TRUE(d.refusal.empty()) << d.refusal;
      EXPECT_TRUE(d.write);
      // The text itself is stored, not its rounded number: "2147483647.4" keeps its fraction.
      EXPECT_EQ(d.value, c.text);
    } else {
      EXPECT_EQ(d.refusal, c.text + refused);
      EXPECT_FALSE(d.write) << "a refused number is written";
    }
    // A refusal is no correction, so it brings no warning and leaves the typed number in the box
    // to be put right.
    EXPECT_EQ(d.warning, "");
    EXPECT_EQ(d.boxText, std::nullopt);
  }
  // Below a Long's range the correction to 200 holds; a device without a
  // print buffer stores none whatever its box says.
  const BufferDecision below = PrintBufferRule("I/O TYPER", "-2147483649");
  // -2147483649 lies one below the lowest Long, so it must be treated as a negative number and not
  // as one too large.
  EXPECT_EQ(below.value, "200");
  EXPECT_EQ(below.warning, kPrintDefault200Warning);
  EXPECT_TRUE(below.refusal.empty());
  EXPECT_TRUE(PrintBufferRule("Lyr-2", "2147483648").refusal.empty());
  EXPECT_TRUE(PrintBufferRule("FILE TRANSFER", "2147483648").refusal.empty());
  EXPECT_EQ(BufferNotStoredText("2147483648" + refused, "The Device Keeps 60"),
            "****Print Buffer Not Stored: 2147483648 is more lines than a print buffer holds (at most 2147483647). "
            "The Device Keeps 60****");
}

TEST(DeviceFormRules, RecentWorkstationList) {
  using ::testing::ElementsAre;
  EXPECT_THAT(RecentWorkstationIds("CW", "CN", {}), ElementsAre("CW", "CN"));
  // The two names given first lead the list. Empty entries and repeats in any letter case are
  // dropped, and the first spelling met is the one kept: "ws3" stays and "WS3" goes.
  EXPECT_THAT(RecentWorkstationIds("CW", "CN", {"CW", "CN", "ws3", "", "cw", "WS3", "cn", "ws4"}),
              ElementsAre("CW", "CN", "ws3", "ws4"));
  // Twelve distinct entries keep the first ten.
  std::vector<std::string> twelve{"CW", "CN"};
  for (int i = 1; i <= 12; ++i) twelve.push_back("WS" + std::to_string(i));
  const auto kept = RecentWorkstationIds("CW", "CN", twelve);
  ASSERT_EQ(kept.size(), 10u);
  // CW and CN take two of the ten places, which leaves room for WS1 to WS8.
  EXPECT_EQ(kept.back(), "WS8");

  // The two names replace the first two stored entries, so a list of one gives CW alone and a list
  // of three keeps its "third". An empty list still gives both.
  EXPECT_THAT(WorkstationEntries("CW", "CN", {}), ElementsAre("CW", "CN"));
  EXPECT_THAT(WorkstationEntries("CW", "CN", {"x"}), ElementsAre("CW"));
  EXPECT_THAT(WorkstationEntries("CW", "CN", {"x", "y", "third"}), ElementsAre("CW", "CN", "third"));
}

TEST(DeviceFormRules, PortPlanAndTitles) {
  const auto lyr2 = PortPlan("Lyr-2");
  ASSERT_TRUE(lyr2);
  ASSERT_EQ(lyr2->size(), 32u);
  // The ports are not one unbroken run: from index 6 to index 31 the number rises by 61, from
  // 50452 to 50513.
  EXPECT_EQ((*lyr2)[6], "50452");
  EXPECT_EQ(lyr2->back(), "50513");
  EXPECT_EQ(ChannelEntries()[6], "2");
  EXPECT_EQ(PortPlan("RO TYPER")->back(), "50420");
  EXPECT_EQ(PortPlan("FILE TRANSFER")->size(), 1u);
  // An unknown device type has no plan, so the result must be tested before it is used. The
  // availability lookup compares letter case too, since "lyr-2" finds nothing.
  EXPECT_FALSE(PortPlan("Lyr1EX"));
  EXPECT_FALSE(AvailabilityFor("lyr-2"));
  EXPECT_FALSE(AvailabilityFor("SIO TYPER")->addressAndPort);

  // Types with an address and a port get both in the title. The SIO typer, matched here in any
  // letter case, shows the node and the device title and ignores the port and address passed in.
  EXPECT_EQ(ComposeWindowTitle("Lyr-2", "NEM", "WS3", "Typer 1", "50020", "010.001.002.003"),
            "-WS3-Typer 1-Port:50020- IP:010.001.002.003");
  EXPECT_EQ(ComposeWindowTitle("sio typer", "NEM", "WS3", "Typer 1", "50020", "x"), "NEM-Typer 1");
}

}  // namespace
}  // namespace vor::malvor
